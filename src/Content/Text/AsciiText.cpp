/*
 * Trims and lower-cases header text into new strings, leaving the input untouched.
 */
#include "AsciiText.h"

#include <algorithm>
#include <cctype>

namespace vantor {

std::string trim_blanks(std::string_view text) {
    auto begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    auto end = text.find_last_not_of(" \t");
    return std::string(text.substr(begin, end - begin + 1));
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    // Taken as unsigned char because std::tolower is undefined for the negative values that a
    // plain char may hold.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace vantor
