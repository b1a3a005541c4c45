#pragma once
#include <cmath>

namespace vantor {

// A colour's red, green and blue (0 to 1).
struct RgbColor {
    double red = 0, green = 0, blue = 0;
};

// The colour of a hue, saturation and brightness (all 0 to 1).
inline RgbColor rgb_from_hsb(double hue, double saturation, double brightness) {
    const double h = std::fmod(hue, 1.0) * 6.0;
    const int sector = static_cast<int>(std::floor(h)) % 6;
    const double f = h - std::floor(h), v = brightness, p = v * (1 - saturation), q = v * (1 - saturation * f),
                 t = v * (1 - saturation * (1 - f));
    switch (sector) {
        case 0: return {v, t, p};
        case 1: return {q, v, p};
        case 2: return {p, v, t};
        case 3: return {p, q, v};
        case 4: return {t, p, v};
        default: return {v, p, q};
    }
}

}  // namespace vantor
