#pragma once
#include <string>
#include <string_view>

namespace vantor {

// Text of files from other mail programs, turned into UTF-8.
std::string windows1252_to_utf8(std::string_view bytes);
std::string latin1_to_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// Appends one Unicode code point as UTF-8 (invalid ones become U+FFFD).
void append_utf8(std::string& out, char32_t code_point);

// ASCII lower case (header names, MIME types, mail addresses).
std::string ascii_lower(std::string text);
// Without blanks and tabs at either end.
std::string trim_blanks(std::string_view text);

}  // namespace vantor
