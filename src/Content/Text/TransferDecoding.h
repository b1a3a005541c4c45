#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vantor {

// Quoted-printable (RFC 2045 6.7): soft line breaks joined, "=XX" turned into bytes; a stray "=" stays.
std::string decode_quoted_printable(std::string_view text);
// Standard Base64 with line breaks; nothing for other characters or a broken length.
std::optional<std::string> decode_base64_lines(std::string_view text);

}  // namespace vantor
