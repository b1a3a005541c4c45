#pragma once
#include <string>
#include <string_view>

namespace vantor {

// Small text helpers of protocol texts (headers, keys, charsets), byte-wise and without locale. Kept apart
// from StringHelpers so that the readers of outside bytes (and their fuzz targets) need nothing more.

// Blanks and tabs, the white space of header texts (line breaks are not trimmed here).
std::string trim_blanks(std::string_view text);
std::string lower_ascii(std::string_view text);
// Equal but for the letter case of ASCII letters.
bool iequals(std::string_view a, std::string_view b);

// Whether the bytes are valid UTF-8 (shortest forms, no surrogates, nothing above U+10FFFF); NUL is valid.
bool is_valid_utf8(std::string_view bytes);

}  // namespace vantor
