#include "HeaderSafety.h"

#include <glib.h>

#include <memory>

namespace vantor {

namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// The length of the UTF-8 character that starts with this byte (1 for a stray continuation byte).
std::size_t utf8_length(unsigned char lead) {
    if (lead >= 0xf0 && lead < 0xf8) return 4;
    if (lead >= 0xe0) return lead < 0xf0 ? 3 : 1;
    if (lead >= 0xc0) return 2;
    return 1;
}

std::string base64(std::string_view bytes) {
    std::unique_ptr<gchar, decltype(&g_free)> text(
        g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()), g_free);
    return text.get();
}

}  // namespace

std::string header_safe_text(std::string_view value) {
    std::string text(value);
    for (char& c : text)
        if (is_control(static_cast<unsigned char>(c))) c = ' ';
    return text;
}

std::string encoded_header_words(std::string_view value) {
    std::string text = header_safe_text(value);
    bool plain = true;
    for (unsigned char c : text) plain = plain && c < 0x80;
    if (plain) return text;
    // 36 bytes of UTF-8 give 48 characters of Base64: with "=?UTF-8?B?" and "?=" a word of 60, short enough to
    // follow "Subject: " within the writer's 72 columns (a fold right after the colon would start the value
    // with a blank).
    constexpr std::size_t max_bytes = 36;
    std::string words;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size()) {
            std::size_t next = std::min(text.size(), end + utf8_length(static_cast<unsigned char>(text[end])));
            if (next - start > max_bytes) break;
            end = next;
        }
        if (!words.empty()) words += ' ';
        words += "=?UTF-8?B?" + base64(std::string_view(text).substr(start, end - start)) + "?=";
        start = end;
    }
    return words;
}

std::string header_safe_identifier(std::string_view value) {
    std::string id;
    for (unsigned char c : value)
        if (!is_control(c) && c != ' ' && c != '<' && c != '>') id += static_cast<char>(c);
    return id;
}

}  // namespace vantor
