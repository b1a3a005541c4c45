#pragma once
#include <string>
#include <string_view>

namespace vantor {

// Blanks and tabs, the white space of header texts (line breaks are not trimmed here).
std::string trim_blanks(std::string_view text);
std::string lower_ascii(std::string_view text);

}  // namespace vantor
