#include "TransferDecoding.h"

#include <algorithm>

#include "Core/Utilities/AsciiText.h"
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
            out += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
            i += 2;
        } else {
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
    if (compact.empty() || compact.size() % 4 != 0) return std::nullopt;
    return base64url_decode(compact);
}

std::string undo_leftover_transfer_encoding(std::string bytes, std::string_view content_transfer_encoding) {
    std::string encoding = lower_ascii(content_transfer_encoding);
    if (encoding.find("quoted-printable") != std::string::npos) {
        // Only text with a soft line break or an encoded byte and no stray "=" counts as still encoded.
        bool encoded = false;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] != '=') continue;
            bool soft = (i + 1 < bytes.size() && bytes[i + 1] == '\n') ||
                        (i + 2 < bytes.size() && bytes[i + 1] == '\r' && bytes[i + 2] == '\n');
            // Encoders write the hexadecimal digits in upper case (RFC 2045).
            auto upper_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
            bool hex = i + 2 < bytes.size() && upper_hex(bytes[i + 1]) && upper_hex(bytes[i + 2]);
            if (!soft && !hex) return bytes;
            encoded = true;
        }
        return encoded ? decode_quoted_printable(bytes) : bytes;
    }
    if (encoding.find("base64") != std::string::npos) {
        // Lines of Base64 and nothing else: decoded text from a real body almost never passes this.
        if (bytes.find('\n') == std::string::npos && bytes.size() < 16) return bytes;
        if (auto decoded = decode_base64_lines(bytes)) return *decoded;
    }
    return bytes;
}

}  // namespace vantor
