/*
 * Turns header values and HTML-escaped text into plain UTF-8. Unfolding looks at line breaks
 * alone, while encoded words are parsed one at a time, undone by the transfer decoders and
 * gathered into runs of one charset before text_to_utf8 converts them. HTML references are looked
 * up by name or parsed as numbers and written through append_utf8, which replaces code points that
 * UTF-8 cannot carry. A word or reference that does not parse is copied through as text instead of
 * failing the call.
 */
#include "HeaderText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "CharsetDecoding.h"
#include "Core/Utilities/AsciiText.h"
#include "TransferDecoding.h"

namespace vantor {

std::string unfold_header_value(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // The text up to the next line break goes over whole.
        std::size_t line_end = std::min(value.find_first_of("\r\n", i), value.size());
        out.append(value.substr(i, line_end - i));
        i = line_end;
        if (i == value.size()) break;
        std::size_t j = i;
        while (j < value.size() && (value[j] == '\r' || value[j] == '\n')) ++j;
        // A fold keeps its leading white space; a bare line break becomes one blank.
        bool folded = j < value.size() && (value[j] == ' ' || value[j] == '\t');
        // A run of breaks gives one blank however long it is: "a\r\n\r\nb" becomes "a b". Breaks
        // at the very start or end of the value give none.
        if (!folded && j < value.size() && !out.empty()) out += ' ';
        // The loop's ++i then lands on j, so a fold's own white space is copied with the line it
        // starts.
        i = j - 1;
    }
    return out;
}

namespace {
struct EncodedWord {
    std::string charset;
    std::string bytes;
    std::size_t end = 0;
};

// One encoded word starting at pos: its charset, its bytes and where it ends; nothing when it is not one.
std::optional<EncodedWord> read_word(std::string_view v, std::size_t pos) {
    if (v.compare(pos, 2, "=?") != 0) return std::nullopt;
    std::size_t q1 = v.find('?', pos + 2);
    // The encoding is a single letter, so the next '?' must stand two places after the one that
    // ends the charset.
    if (q1 == std::string_view::npos || q1 + 2 >= v.size() || v[q1 + 2] != '?') return std::nullopt;
    // The search starts behind the '?' that opens the payload: in "=?utf-8?Q?=41?=" that '?' and
    // the payload's first '=' would otherwise pass for the closing mark.
    std::size_t close = v.find("?=", q1 + 3);
    if (close == std::string_view::npos) return std::nullopt;
    EncodedWord word;
    word.charset = v.substr(pos + 2, q1 - pos - 2);
    if (auto star = word.charset.find('*'); star != std::string::npos) word.charset.resize(star);  // RFC 2231 language
    char encoding = static_cast<char>(std::toupper(static_cast<unsigned char>(v[q1 + 1])));
    std::string_view payload = v.substr(q1 + 3, close - q1 - 3);
    if (payload.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
    if (encoding == 'Q') {
        std::string underscored(payload);
        // Underscores are replaced before decoding, so that an escaped one, "=5F", still comes out
        // as an underscore.
        std::replace(underscored.begin(), underscored.end(), '_', ' ');
        word.bytes = decode_quoted_printable(underscored);
    } else if (encoding == 'B') {
        // Padding left off is restored first, as decode_base64_lines refuses a length that is not
        // a multiple of 4: "SGk" becomes "SGk=".
        std::string padded(payload);
        while (padded.size() % 4) padded += '=';
        auto decoded = decode_base64_lines(padded);
        if (!decoded) return std::nullopt;
        word.bytes = std::move(*decoded);
    } else {
        return std::nullopt;
    }
    word.end = close + 2;
    return word;
}
}  // namespace

// Walks the value once and holds two things back: blanks, until it is known what follows them, and
// the bytes of the current run, until plain text or another charset ends it.
std::string decode_encoded_words(std::string_view value) {
    if (value.find("=?") == std::string_view::npos) return std::string(value);
    std::string out;
    std::string pending_space;
    // Neighbouring words of one charset are converted as one text: mailers split long headers between the
    // bytes of a single character.
    std::optional<EncodedWord> run;
    auto flush = [&] {
        if (run) out += text_to_utf8(run->bytes, run->charset);
        run.reset();
    };
    std::size_t i = 0;
    while (i < value.size()) {
        if (value[i] == '=') {
            if (auto word = read_word(value, i)) {
                // Blanks between two words go; blanks between text and a word stay.
                if (!run) {
                    out += pending_space;
                } else if (lower_ascii(run->charset) != lower_ascii(word->charset)) {
                    // The charset changed, so the old run is written now; the blanks between the
                    // two words are still dropped below.
                    flush();
                }
                pending_space.clear();
                i = word->end;
                if (run) {
                    // Bytes are joined before any conversion: "=?UTF-8?Q?=C3?= =?UTF-8?Q?=A9?="
                    // collects C3 A9, which is one "é", while neither half is valid alone.
                    run->bytes += word->bytes;
                } else {
                    run = std::move(word);
                }
                continue;
            }
        }
        if (value[i] == ' ' || value[i] == '\t') {
            pending_space += value[i++];
            continue;
        }
        // Plain text ends the run, which must go out before the blanks that followed it.
        flush();
        out += pending_space;
        pending_space.clear();
        out += value[i++];
    }
    flush();
    return out + pending_space;
}

void append_utf8(std::string& out, char32_t cp) {
    // Zero is replaced along with surrogates and values past U+10FFFF, so a reference such as
    // "&#0;" puts no NUL byte into the text.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string unescape_html(std::string_view text) {
    // Names are matched with their case, as "auml" and "Auml" are different letters.
    static const std::unordered_map<std::string_view, char32_t> named = {
        {"amp", '&'},       {"lt", '<'},         {"gt", '>'},        {"quot", '"'},      {"apos", '\''},
        {"nbsp", 0xA0},     {"copy", 0xA9},      {"reg", 0xAE},      {"hellip", 0x2026}, {"mdash", 0x2014},
        {"ndash", 0x2013},  {"lsquo", 0x2018},   {"rsquo", 0x2019},  {"ldquo", 0x201C},  {"rdquo", 0x201D},
        {"euro", 0x20AC},   {"laquo", 0xAB},     {"raquo", 0xBB},    {"eacute", 0xE9},   {"egrave", 0xE8},
        {"agrave", 0xE0},   {"auml", 0xE4},      {"ouml", 0xF6},     {"uuml", 0xFC},     {"szlig", 0xDF},
        {"Auml", 0xC4},     {"Ouml", 0xD6},      {"Uuml", 0xDC},     {"ccedil", 0xE7},   {"bull", 0x2022},
        {"trade", 0x2122},  {"middot", 0xB7},    {"deg", 0xB0},      {"times", 0xD7},    {"zwnj", 0x200C},
    };
    if (text.find('&') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        std::size_t semi = text.find(';', i + 1);
        // At most 11 characters may stand between '&' and ';', so a lone ampersand is not paired
        // with a semicolon far behind it.
        if (semi == std::string_view::npos || semi - i > 12) {
            out += '&';
            continue;
        }
        std::string_view ref = text.substr(i + 1, semi - i - 1);
        char32_t cp = 0;
        bool ok = false;
        if (ref.size() > 1 && ref[0] == '#') {
            bool hex = ref[1] == 'x' || ref[1] == 'X';
            std::string_view digits = ref.substr(hex ? 2 : 1);
            std::uint32_t value = 0;
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
            // All the digits must be used up and fit 32 bits: "&#x;", "&#12a;" and "&#4294967296;"
            // stay as text, while "&#99999999;" parses and becomes U+FFFD.
            ok = !digits.empty() && ec == std::errc() && end == digits.data() + digits.size();
            cp = value;
        } else if (auto it = named.find(ref); it != named.end()) {
            cp = it->second;
            ok = true;
        }
        if (!ok) {
            // Only the '&' is written, and scanning goes on right behind it, so in "& b &lt;" the
            // real reference is still found.
            out += '&';
            continue;
        }
        append_utf8(out, cp);
        // Continuing behind the semicolon means the result is not decoded again: "&amp;lt;" gives
        // "&lt;", not "<".
        i = semi;
    }
    return out;
}

}  // namespace vantor
