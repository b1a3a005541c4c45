/*
 * Turns bytes into unpadded URL-safe Base64 text and back, with no state kept between calls. The
 * encoder makes four characters from three bytes and the decoder reverses this; each runs a loop
 * over full groups and then handles a shorter tail. Malformed text makes the decoder return
 * nothing instead of a partial result.
 */
#include "Base64Url.h"

#include <array>
#include <cstdint>

namespace vantor {

std::string base64url_encode(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    // Goes through unsigned char because char may be signed, and the sign bits of a byte from 0x80
    // up would spill over its neighbours.
    auto byte = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])); };
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Example: "Man" is 0x4D616E, which splits into 19, 22, 5 and 46 and gives "TWFu".
        unsigned value = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        out.push_back(alphabet[(value >> 18) & 63]);
        out.push_back(alphabet[(value >> 12) & 63]);
        out.push_back(alphabet[(value >> 6) & 63]);
        out.push_back(alphabet[value & 63]);
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // Missing bytes count as zero bits. One byte gives two characters ("M" becomes "TQ"), two
        // bytes give three.
        unsigned value = byte(i) << 16;
        if (rest == 2) value |= byte(i + 1) << 8;
        out.push_back(alphabet[(value >> 18) & 63]);
        out.push_back(alphabet[(value >> 12) & 63]);
        if (rest == 2) out.push_back(alphabet[(value >> 6) & 63]);
    }
    return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
    // Both alphabets are read; anything else, including padding inside the text, fails. Bodies run to
    // megabytes, so the text is read four characters at a time through a table.
    static constexpr auto table = [] {
        std::array<std::int8_t, 256> t{};
        t.fill(-1);
        for (int i = 0; i < 26; ++i) {
            t[static_cast<std::size_t>('A' + i)] = static_cast<std::int8_t>(i);
            t[static_cast<std::size_t>('a' + i)] = static_cast<std::int8_t>(26 + i);
        }
        for (int i = 0; i < 10; ++i) t[static_cast<std::size_t>('0' + i)] = static_cast<std::int8_t>(52 + i);
        t['-'] = t['+'] = 62;
        t['_'] = t['/'] = 63;
        return t;
    }();
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    const std::size_t rest = text.size() % 4;
    // A single left-over character carries 6 bits, too few for a byte.
    if (rest == 1) return std::nullopt;
    // The exact size is needed because the bytes are written through a raw pointer: 7 characters
    // give 3 + 2 = 5 bytes.
    std::string out(text.size() / 4 * 3 + (rest ? rest - 1 : 0), '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    char* to = out.data();
    auto sextet = [&](std::size_t at) { return table[in[at]]; };
    std::size_t i = 0;
    for (; i + 4 <= text.size(); i += 4) {
        int a = sextet(i), b = sextet(i + 1), c = sextet(i + 2), d = sextet(i + 3);
        // A character outside the table is -1, and its sign bit survives the OR, so one test
        // covers all four.
        if ((a | b | c | d) < 0) return std::nullopt;
        auto v = static_cast<unsigned>(a << 18 | b << 12 | c << 6 | d);
        *to++ = static_cast<char>(v >> 16);
        *to++ = static_cast<char>((v >> 8) & 0xFF);
        *to++ = static_cast<char>(v & 0xFF);
    }
    if (rest) {
        // i now stands at the first character after the full groups. For "TQ" the values 19 and 16
        // give the byte 77, "M".
        int a = sextet(i), b = sextet(i + 1), c = rest == 3 ? sextet(i + 2) : 0;
        if ((a | b | c) < 0) return std::nullopt;
        auto v = static_cast<unsigned>(a << 18 | b << 12 | c << 6);
        *to++ = static_cast<char>(v >> 16);
        if (rest == 3) *to++ = static_cast<char>((v >> 8) & 0xFF);
    }
    return out;
}

}  // namespace vantor
