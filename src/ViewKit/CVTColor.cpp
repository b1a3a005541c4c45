/*
 * Makes colours from hue, saturation and brightness, from hexadecimal text or from comma-separated
 * numbers, and turns them back into sRGB components or text. A colour keeps the components and
 * space it was made with, and to_rgb converts them on request. css_rgba_string goes through that
 * conversion, while hex_string reads the stored components directly.
 */
#include "CVTColor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vantor {

// A hue past 1 wraps and a negative one counts as 0. Hue 0.975, saturation 0.93 and brightness
// 0.95 give h = 5.85, so sector 5 and f = 0.85: red is v = 0.95, green p = 0.0665 and blue q,
// about 0.199.
CVTColor CVTColor::hsb(double hue, double saturation, double brightness, double alpha) {
    double h = std::fmod(std::max(0.0, hue), 1.0) * 6.0;
    int sector = int(std::floor(h));
    double f = h - sector;
    double v = brightness, p = v * (1 - saturation), q = v * (1 - saturation * f), t = v * (1 - saturation * (1 - f));
    switch (sector % 6) {
        case 0: return rgb(v, t, p, alpha);
        case 1: return rgb(q, v, p, alpha);
        case 2: return rgb(p, v, t, alpha);
        case 3: return rgb(p, q, v, alpha);
        case 4: return rgb(t, p, v, alpha);
        default: return rgb(v, p, q, alpha);
    }
}

namespace {

double linearize(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
// A Display P3 colour outside sRGB leaves the matrix below 0 or above 1; the clamp cuts it to the
// nearest end.
double encode(double c) {
    c = std::clamp(c, 0.0, 1.0);
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

}  // namespace

std::optional<layers::Color> CVTColor::to_rgb() const {
    switch (space_) {
        case Space::pattern: return std::nullopt;
        case Space::display_p3: {
            // Same transfer curve as sRGB; the primaries differ (P3 to sRGB in linear light).
            double r = linearize(r_), g = linearize(g_), b = linearize(b_);
            double sr = 1.2249 * r - 0.2247 * g;
            double sg = -0.0420 * r + 1.0419 * g;
            double sb = -0.0197 * r - 0.0786 * g + 1.0979 * b;
            return layers::Color{encode(sr), encode(sg), encode(sb), a_};
        }
        // A grey needs no conversion: its level is already stored in all three components.
        default: return layers::Color{r_, g_, b_, a_};
    }
}

std::optional<CVTColor> CVTColor::from_hex_string(const std::string& text, double alpha) {
    std::string hex = text;
    auto remove_all = [&](const std::string& what) {
        for (size_t at; (at = hex.find(what)) != std::string::npos;) hex.erase(at, what.size());
    };
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower.rfind("0x", 0) == 0) {
        remove_all("0x");  // the text itself: a capital X stays and fails below
    } else if (!hex.empty() && hex[0] == '#') {
        remove_all("#");
    }
    // Runs once the prefix is gone, so "#abc" and "0xabc" both become "aabbcc".
    if (hex.size() == 3) hex = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
    // Sixteen digits are the most that fit the 64-bit value below.
    if (hex.empty() || hex.size() > 16 || !std::all_of(hex.begin(), hex.end(), [](unsigned char c) { return std::isxdigit(c); })) {
        return std::nullopt;
    }
    unsigned long long value = std::strtoull(hex.c_str(), nullptr, 16);
    double a = std::clamp(alpha, 0.0, 1.0);
    // Only the low 24 bits count: "FF112233" gives 11, 22 and 33, and its leading FF does not
    // become the alpha.
    return rgb(double((value >> 16) & 0xFF) / 255, double((value >> 8) & 0xFF) / 255, double(value & 0xFF) / 255, a);
}

std::optional<CVTColor> CVTColor::from_component_string(const std::string& text) {
    std::vector<double> numbers;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        // Empty parts are skipped, so "255,,128,0" still counts as three numbers.
        if (!part.empty()) numbers.push_back(std::strtod(part.c_str(), nullptr));  // no number reads as 0
        start = end + 1;
    }
    // The fourth number is the alpha as it stands, not divided by 255.
    if (numbers.size() == 4) return rgb(numbers[0] / 255, numbers[1] / 255, numbers[2] / 255, numbers[3]);
    if (numbers.size() == 3) return rgb(numbers[0] / 255, numbers[1] / 255, numbers[2] / 255, 1);
    return std::nullopt;
}

std::string CVTColor::css_rgba_string() const {
    auto c = to_rgb();
    if (!c) return "1,1,1,1";
    char text[96];
    std::snprintf(text, sizeof text, "rgba(%.0f,%.0f,%.0f,%.2f)", c->red * 255, c->green * 255, c->blue * 255, c->alpha);
    return text;
}

// Fractions are cut off here but rounded in css_rgba_string: a component of 0.5 gives 7F (127)
// here and 128 there. A pattern gives "#000000".
std::string CVTColor::hex_string() const {
    char text[16];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", int(r_ * 255) & 0xFF, int(g_ * 255) & 0xFF, int(b_ * 255) & 0xFF);
    return text;
}

}  // namespace vantor
