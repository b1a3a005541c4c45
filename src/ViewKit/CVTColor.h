#pragma once
#include <optional>
#include <string>

#include "Platform/Layers/Geometry.h"

namespace vantor {

// A colour of the interface with the colour space it was made in: sRGB components (also what hue,
// saturation and brightness give), Display P3 components, a grey level, or a pattern that has no components.
class CVTColor {
public:
    enum class Space { rgb, display_p3, gray, pattern };

    CVTColor() = default;
    static CVTColor rgb(double r, double g, double b, double a = 1) { return {Space::rgb, r, g, b, a}; }
    static CVTColor hsb(double hue, double saturation, double brightness, double alpha = 1);
    static CVTColor display_p3(double r, double g, double b, double a = 1) { return {Space::display_p3, r, g, b, a}; }
    static CVTColor white(double level, double a = 1) { return {Space::gray, level, level, level, a}; }
    static CVTColor pattern() { return {Space::pattern, 0, 0, 0, 1}; }
    // The system's named colours.
    static CVTColor white_color() { return white(1); }
    static CVTColor orange_color() { return rgb(1, 0.5, 0); }
    static CVTColor yellow_color() { return rgb(1, 1, 0); }
    static CVTColor green_color() { return rgb(0, 1, 0); }
    static CVTColor cyan_color() { return rgb(0, 1, 1); }
    static CVTColor magenta_color() { return rgb(1, 0, 1); }
    static CVTColor light_gray_color() { return white(2.0 / 3.0); }

    Space space() const { return space_; }
    double alpha() const { return a_; }
    CVTColor with_alpha(double alpha) const { return {space_, r_, g_, b_, alpha}; }

    // sRGB components for drawing; none for a pattern.
    std::optional<layers::Color> to_rgb() const;
    // What a layer draws (a pattern draws as clear).
    layers::Color layer_color() const { return to_rgb().value_or(layers::Color::clear()); }

    // "#abc", "#aabbcc", "0x..." with the given alpha (clamped to 0...1); none when not hexadecimal.
    static std::optional<CVTColor> from_hex_string(const std::string& text, double alpha);
    // "255,128,0" or "255,128,0,0.5"; none for any other count of parts.
    static std::optional<CVTColor> from_component_string(const std::string& text);
    // "rgba(r,g,b,a.aa)", or "1,1,1,1" when the colour has no RGB form.
    std::string css_rgba_string() const;
    // "#RRGGBB" from the colour's own components (a grey as its level three times).
    std::string hex_string() const;

    friend bool operator==(const CVTColor&, const CVTColor&) = default;

private:
    CVTColor(Space space, double r, double g, double b, double a) : space_(space), r_(r), g_(g), b_(b), a_(a) {}
    Space space_ = Space::rgb;
    double r_ = 0, g_ = 0, b_ = 0, a_ = 1;
};

}  // namespace vantor
