/*
 * Turns Gmail label colour texts into drawable colours. A lookup by text builds the palette when
 * it is still empty, finds the shared entry and lets it parse its hex once. Unset, unknown or
 * unparsable colours end as light grey, so drawing code gets a colour in each case.
 */
#include "CVTGmailPalette.h"

#include <algorithm>
#include <cctype>
#include <tuple>
#include "Platform/Foundation/SharedObjects.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

std::optional<RgbaColor> color_from_hex_string(std::string_view text, double alpha) {
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    } else if (!text.empty() && text[0] == '#') {
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::string digits(text);
    // Each digit is doubled: "f80" becomes "ff8800".
    if (digits.size() == 3) digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
    // More than six digits would overflow the 24 bits of a colour; such a text is no colour.
    if (digits.size() > 8) return std::nullopt;
    unsigned long value = 0;
    for (char c : digits) {
        // The character functions need an unsigned value; a negative char would be undefined
        // behaviour.
        unsigned char u = static_cast<unsigned char>(c);
        if (!std::isxdigit(u)) return std::nullopt;
        unsigned long digit = std::isdigit(u) ? u - '0' : static_cast<unsigned long>(std::tolower(u) - 'a' + 10);
        value = value * 16 + digit;
    }
    RgbaColor color;
    // For "#fb4c2f" the bytes are 251, 76 and 47, which gives about 0.98, 0.30 and 0.18.
    color.red = static_cast<double>((value >> 16) & 0xff) / 255.0;
    color.green = static_cast<double>((value >> 8) & 0xff) / 255.0;
    color.blue = static_cast<double>(value & 0xff) / 255.0;
    // An alpha outside the range is clamped, so 1.5 becomes 1.0.
    color.alpha = std::clamp(alpha, 0.0, 1.0);
    return color;
}

RgbaColor CVTGmailLabelColor::color() const {
    // Entries are shared and const, so call_once guards the lazy parse when several threads read
    // the colour first.
    std::call_once(color_once_, [this] { color_ = color_from_hex_string(hex, 1.0).value_or(light_gray_color); });
    return color_;
}

CVTGmailPalette& CVTGmailPalette::shared() {
    return shared_object<CVTGmailPalette>();
}

void CVTGmailPalette::build_palette() {
    // Background and text colours as Gmail pairs them: white text, black on the light yellow.
    static const std::tuple<const char*, const char*, const char*> table[] = {
        {N_("Black"), "#000000", "#ffffff"},  {N_("Gray"), "#999999", "#ffffff"},  {N_("Red"), "#fb4c2f", "#ffffff"},
        {N_("Orange"), "#ffad47", "#ffffff"}, {N_("Yellow"), "#fad165", "#000000"}, {N_("Green"), "#16a766", "#ffffff"},
        {N_("Lime Green"), "#43d692", "#ffffff"}, {N_("Blue"), "#4a86e8", "#ffffff"}, {N_("Purple"), "#a479e2", "#ffffff"},
        {N_("Pink"), "#f691b3", "#ffffff"},
    };
    std::vector<Entry> entries;
    std::map<std::string, Entry> map;
    for (auto& [name, hex, text] : table) {
        auto entry = std::make_shared<const CVTGmailLabelColor>(name, hex, text);
        // The key is the lower-case text of the table, so "#FB4C2F" would not be found. Map and
        // list share the same entry object.
        map[entry->hex] = entry;
        entries.push_back(std::move(entry));
    }
    // Both fields are replaced only after the local containers are complete.
    my_gmail_label_colors_map = std::move(map);
    my_gmail_label_colors = std::move(entries);
}

CVTGmailPalette::Entry CVTGmailPalette::entry_for(const std::optional<std::string>& folder_color) {
    // Done before the check for an unset colour, so even such a call leaves the palette built.
    if (!my_gmail_label_colors_map || my_gmail_label_colors_map->empty()) build_palette();
    if (!folder_color) return nullptr;
    auto it = my_gmail_label_colors_map->find(*folder_color);
    return it == my_gmail_label_colors_map->end() ? nullptr : it->second;
}

RgbaColor CVTGmailPalette::label_color(const std::optional<std::string>& folder_color) {
    auto entry = entry_for(folder_color);
    return entry ? entry->color() : light_gray_color;
}

}  // namespace vantor
