#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// A colour as the interface draws it: red, green, blue and alpha between 0 and 1.
struct RgbaColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    bool operator==(const RgbaColor&) const = default;
};

// "#rrggbb", "0xrrggbb" or a three-digit short form; nothing for an empty or non-hexadecimal text.
std::optional<RgbaColor> color_from_hex_string(std::string_view text, double alpha);

// The colour labels without a palette colour are drawn in.
inline constexpr RgbaColor light_gray_color{2.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0, 1.0};

// One colour of Gmail's label palette.
class CVTGmailLabelColor {
public:
    CVTGmailLabelColor(std::string name, std::string hex, std::string text_hex = "#ffffff")
        : name(std::move(name)), hex(std::move(hex)), text_hex(std::move(text_hex)) {}

    const std::string name;
    // The label's background colour, the colour a label is shown in.
    const std::string hex;
    // The text colour Gmail pairs with it.
    const std::string text_hex;

    // Parsed on first read and kept; light grey when hex does not parse.
    RgbaColor color() const;

private:
    mutable std::once_flag color_once_;
    mutable RgbaColor color_;
};

// The ten label colours offered to the user, in menu order, and a table from colour text to entry.
class CVTGmailPalette {
public:
    using Entry = std::shared_ptr<const CVTGmailLabelColor>;

    static CVTGmailPalette& shared();

    // Both fields start empty; readers build the palette first.
    std::optional<std::vector<Entry>> my_gmail_label_colors;
    std::optional<std::map<std::string, Entry>> my_gmail_label_colors_map;

    // Replaces both fields with ten new entries.
    void build_palette();

    // The entry of a colour text (exact text); nothing for an unset or unknown colour.
    Entry entry_for(const std::optional<std::string>& folder_color);
    // The colour a label is drawn in: its palette colour, else light grey.
    RgbaColor label_color(const std::optional<std::string>& folder_color);
};

}  // namespace vantor
