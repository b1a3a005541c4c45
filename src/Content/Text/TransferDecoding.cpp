/*
 * Undoes the two mail transfer encodings, giving raw bytes whose charset is left to the caller.
 * Quoted-printable accepts any input, while Base64 is refused as a whole when its form is wrong.
 */
#include "TransferDecoding.h"

#include <cctype>

#include "Platform/Foundation/HexDigit.h"
#include "Platform/Google/Base64Url.h"

namespace vantor {

std::string decode_quoted_printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '=') {
            out += c;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\n') {
            i += 1;
        } else if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') {
            i += 2;
        } else if (i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 && hex_digit_value(text[i + 2]) >= 0) {
            // "=4A" gives 4 * 16 + 10 = 74, the letter J; lower-case digits
            out += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
            i += 2;
        } else {
            // Only the '=' is copied here; the characters behind it pass through the loop as
            // usual, so "=G1" stays "=G1".
            out += c;
        }
    }
    return out;
}

std::optional<std::string> decode_base64_lines(std::string_view text) {
    std::string compact;
    compact.reserve(text.size());
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=')) return std::nullopt;
        compact += c;
    }
    // The length is checked without line breaks and blanks; text made only of those gives nothing,
    // not an empty string.
    if (compact.empty() || compact.size() % 4 != 0) return std::nullopt;
    return base64url_decode(compact);
}

}  // namespace vantor
