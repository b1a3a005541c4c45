#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vantor {

// Gmail's hexadecimal identifiers as signed 64-bit integers; 0 stands for "no value" (empty text, a foreign
// character, or a value outside the signed range).
std::int64_t hex_to_int(std::string_view text);

// The shortest decimal that reads back as the same value, a whole number with ".0" ("13.0", "12.5"): the
// number part of cache keys.
std::string shortest_decimal(double number);

// The size of a file in bytes; 0 (after an error line) when it cannot be read.
long long url_file_size(const std::filesystem::path& file);

// The path itself when free, otherwise "name_N.ext" in the same folder with the first free N from 1.
std::filesystem::path unique_file_url(const std::filesystem::path& file);

// The MD5 digest of the text's bytes.
std::array<unsigned char, 16> md5_data(std::string_view text);
std::string md5_hex(std::string_view text);
// The SHA-256 digest of the text's bytes, in lower-case hexadecimal.
std::string sha256_hex(std::string_view text);

// Every occurrence of from (literal, case-sensitive) replaced by to, left to right; the replacements are not
// searched again. Nothing for an empty from.
void replace_all(std::string& text, std::string_view from, std::string_view to);

// Removes every opening tag of the element, with its attributes ("<tag[^>]*>"), case-insensitively.
std::string clean_tag(std::string_view tag, const std::string& text);
// Removes whole elements with their content, case-insensitively, across lines; an empty element is removed
// on its own without swallowing what follows it.
std::string clean_tag_till_closure(std::string_view tag, const std::string& text);

}  // namespace vantor
