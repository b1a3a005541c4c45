/*
 * Trims, folds and compares text byte by byte, and checks UTF-8 in one forward pass that stops at
 * the first bad sequence.
 */
#include "AsciiText.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace vantor {

std::string trim_blanks(std::string_view text) {
    auto begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    auto end = text.find_last_not_of(" \t");
    return std::string(text.substr(begin, end - begin + 1));
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    // Taken as unsigned because tolower is undefined for the negative values a plain char can
    // have.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0, n = s.size();
    while (i < n) {
        // Runs of ASCII, most of a mail body, are passed eight bytes at a time.
        std::uint64_t word;
        // The copy avoids an unaligned read, and the mask tests the top bit of all eight bytes at
        // once.
        while (i + sizeof word <= n && (std::memcpy(&word, s.data() + i, sizeof word), (word & 0x8080808080808080ULL) == 0))
            i += sizeof word;
        if (i == n) break;
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte's top bits give the length: 0xE2 starts three bytes, while a stray
        // continuation byte such as 0x80 gives 0.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > n) return false;
        // 0xC0 and 0xC1 could only spell values below 0x80, which have a one-byte form.
        if (len == 2 && c < 0xC2) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
        }
        if (len == 3) {
            unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
            // E0 80 would be an overlong form, and ED A0 starts the surrogates at U+D800.
            if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0)) return false;
        }
        if (len == 4) {
            unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
            if ((c == 0xF0 && c1 < 0x90) || c > 0xF4 || (c == 0xF4 && c1 >= 0x90)) return false;
        }
        i += len;
    }
    return true;
}

}  // namespace vantor
