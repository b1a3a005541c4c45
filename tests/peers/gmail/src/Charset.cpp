/*
 * Turns mail text of various charsets into UTF-8 and escapes text for HTML. Header values go
 * through decode_encoded_words, which undoes Base64 or quoted-printable and hands the bytes with
 * their charset name to to_utf8. There, UTF-8, ASCII and names iconv does not know go through
 * clean_utf8, and the rest through iconv. Bad input does not raise an error: unusable bytes become
 * U+FFFD and a malformed encoded word stays as plain text.
 */
#include "Charset.h"

#include "Codec.h"

#include <iconv.h>

#include <cerrno>

namespace vantor::testpeer::charset {

namespace {

// An empty name counts as UTF-8, so text with no declared charset is cleaned, not converted.
bool is_utf8_name(std::string_view charset) {
    std::string c = codec::lower(codec::trim(charset));
    return c.empty() || c == "utf-8" || c == "utf8" || c == "us-ascii" || c == "ascii";
}

// Keeps valid UTF-8 sequences; every other byte becomes U+FFFD.
std::string clean_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        // The top bits of the first byte give the sequence length: 0xC3 >> 5 is 6, so two bytes;
        // 0xE2 >> 4 is 14, so three. A stray continuation byte gives 0 and is replaced.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = len > 0 && i + len <= text.size();
        for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (ok) {
            out.append(text.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so good text after a broken start survives: C3 41 becomes
            // U+FFFD and "A".
            ++i;
        }
    }
    return out;
}

}  // namespace

std::string to_utf8(std::string_view bytes, std::string_view charset) {
    if (is_utf8_name(charset)) return clean_utf8(bytes);
    iconv_t cd = iconv_open("UTF-8", std::string(codec::trim(charset)).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return clean_utf8(bytes);
    std::string out;
    std::string in(bytes);
    char* src = in.data();
    std::size_t left = in.size();
    char buf[4096];
    // iconv advances src and lowers left itself, while the output buffer is reused from its start
    // in each round.
    while (left > 0) {
        char* dst = buf;
        std::size_t room = sizeof buf;
        std::size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, dst - buf);
        if (r == static_cast<std::size_t>(-1)) {
            // A full buffer is no failure: its contents were appended above, and the next round
            // goes on from src.
            if (errno == E2BIG) continue;
            out += "\xEF\xBF\xBD";  // an unconvertible or cut byte
            // Stepping over one byte guarantees progress; without it the same byte would fail
            // forever.
            ++src;
            --left;
        }
    }
    iconv_close(cd);
    return out;
}

std::string decode_encoded_words(std::string_view value) {
    std::string out;
    std::size_t i = 0;
    // Blanks are held back until the next item is known. Between two encoded words they are
    // dropped, so "=?utf-8?q?a?= =?utf-8?q?b?=" gives "ab"; next to plain text they are kept.
    bool last_was_word = false;
    std::string pending_blank;
    while (i < value.size()) {
        if (value.substr(i, 2) == "=?") {
            std::size_t q1 = value.find('?', i + 2);
            std::size_t q2 = q1 == std::string_view::npos ? q1 : value.find('?', q1 + 1);
            std::size_t end = q2 == std::string_view::npos ? q2 : value.find("?=", q2 + 1);
            // The encoding must be exactly one character between its question marks. Otherwise the
            // "=" is copied as ordinary text and scanning goes on behind it.
            if (end != std::string_view::npos && q2 == q1 + 2) {
                std::string cs(value.substr(i + 2, q1 - i - 2));
                if (auto star = cs.find('*'); star != std::string::npos) cs.resize(star);  // RFC 2231 language
                char enc = static_cast<char>(std::tolower(static_cast<unsigned char>(value[q1 + 1])));
                std::string_view text = value.substr(q2 + 1, end - q2 - 1);
                std::string bytes;
                if (enc == 'b') {
                    bytes = codec::base64_decode(text);
                } else {
                    std::string t(text);
                    // Underscores become spaces before decoding, so that an encoded =5F still
                    // comes out as a real underscore.
                    for (char& c : t)
                        if (c == '_') c = ' ';
                    bytes = codec::quoted_printable_decode(t);
                }
                if (!last_was_word) out += pending_blank;
                pending_blank.clear();
                out += to_utf8(bytes, cs);
                last_was_word = true;
                i = end + 2;
                continue;
            }
        }
        char c = value[i++];
        if (c == ' ' || c == '\t') {
            pending_blank += c;
            continue;
        }
        out += pending_blank;
        pending_blank.clear();
        out += c;
        last_was_word = false;
    }
    // Blanks at the very end have no following item to settle them and are kept.
    return out + pending_blank;
}

// Each input character is looked at once, so the "&" of an inserted entity is not escaped again.
// Both kinds of quote are covered, which lets the result stand inside a quoted attribute.
std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace vantor::testpeer::charset
