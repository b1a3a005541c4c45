/*
 * Turns bytes into the text forms used by mail and HTTP and back, with no state shared between
 * calls except a random generator per thread. Both base64 encoders run through encode_with and
 * differ only in alphabet and padding, while one decoder reads either form. The text decoders are
 * lenient: an escape they cannot read is copied through and a foreign base64 character is skipped.
 * The number and date parsers are strict and return nullopt unless the fields they need parse
 * whole. Mail dates are first split into tokens, then read field by field and converted to UTC
 * milliseconds.
 */
#include "Codec.h"

#include <openssl/evp.h>

#include <array>
#include <cctype>
#include <charconv>
#include <cstring>
#include <ctime>
#include <random>

namespace vantor::testpeer::codec {

namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Takes three bytes at a time as a 24-bit number and writes it as four 6-bit indexes into the
// alphabet. One or two bytes left over give two or three characters, so "Ma" becomes "TWE", plus
// "=" when pad is set.
std::string encode_with(std::string_view data, const char* alphabet, bool pad) {
    std::string out;
    // This is the exact padded length: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        // The casts to uint8_t matter where char is signed: a byte such as 0xE9 would otherwise
        // extend its sign over the higher bits of v.
        std::uint32_t v = (std::uint8_t(data[i]) << 16) | (std::uint8_t(data[i + 1]) << 8) | std::uint8_t(data[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    std::size_t rest = data.size() - i;
    if (rest == 1) {
        std::uint32_t v = std::uint8_t(data[i]) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        if (pad) out += "==";
    } else if (rest == 2) {
        std::uint32_t v = (std::uint8_t(data[i]) << 16) | (std::uint8_t(data[i + 1]) << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        if (pad) out += '=';
    }
    return out;
}

// Maps both alphabets to 0..63, so the decoder need not know which one was used; -1 marks a
// character outside them.
int b64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string base64_encode(std::string_view data) { return encode_with(data, kStd, true); }
std::string base64url_encode(std::string_view data, bool pad) { return encode_with(data, kUrl, pad); }

// Collects 6 bits per character and emits a byte as soon as 8 are there. For "TWE": 6 bits, then
// 12 (emit 'M', keep 4), then 10 (emit 'a', keep 2). Leftover bits at the end are dropped, which
// is why padding is not needed.
std::string base64_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        int v = b64_value(c);
        if (v < 0) continue;
        // Old bits shifted off the top of acc have been emitted already; fewer than 8 are pending
        // before each step.
        acc = (acc << 6) | std::uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xff);
        }
    }
    return out;
}

// Tries a soft line break first, then a hex pair, and otherwise keeps the '='. So "caf=E9" gives
// the single byte 0xE9 after "caf", still in the part's own charset, and "ab=" before a line end
// joins with the next line.
std::string quoted_printable_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '=') {
            out += c;
            continue;
        }
        // Soft line break: '=' then optional blanks then CRLF or LF.
        std::size_t j = i + 1;
        while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
        if (j < text.size() && (text[j] == '\r' || text[j] == '\n')) {
            if (text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n') ++j;
            i = j;
            continue;
        }
        // Here '=' and any blanks after it end the text; they count as a soft break and yield
        // nothing.
        if (j >= text.size()) { i = j; continue; }
        if (i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += char(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += c;  // a stray '=' stays as it is
        }
    }
    return out;
}

// A '%' without two hex digits after it is copied as it is: "100%" stays "100%", and "%41" becomes
// "A".
std::string url_decode(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += char(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else if (c == '+' && plus_is_space) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// Works byte by byte, so a UTF-8 character becomes several escapes: the bytes C3 A9 give "%C3%A9".
// A space becomes "%20", not '+', which url_decode reads back with either setting of
// plus_is_space.
std::string url_encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Splits on '&' and '=' before decoding, so an escaped "%26" or "%3D" stays inside its value. Only
// the first '=' separates: "t=a==" gives "t" and "a==". Empty items are skipped, and a name
// without '=' gets an empty value.
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t pos = 0;
    // With <= the loop also accepts an empty query; it ends because pos becomes size + 1 after the
    // last item.
    while (pos <= query.size()) {
        std::size_t amp = query.find('&', pos);
        if (amp == std::string_view::npos) amp = query.size();
        std::string_view item = query.substr(pos, amp - pos);
        if (!item.empty()) {
            std::size_t eq = item.find('=');
            if (eq == std::string_view::npos)
                out.emplace_back(url_decode(item), "");
            else
                out.emplace_back(url_decode(item.substr(0, eq)), url_decode(item.substr(eq + 1)));
        }
        pos = amp + 1;
    }
    return out;
}

// Changes ASCII letters only, so the bytes of UTF-8 sequences pass through untouched whatever the
// locale.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::string trim(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return std::string(text.substr(b, e - b));
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

bool istarts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

// The 32-byte digest gives 43 characters without padding.
std::string sha256_base64url(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
    return base64url_encode(std::string_view(reinterpret_cast<const char*>(digest), len), false);
}

// Each byte gives two digits, so random_hex(16) is 32 characters long. Every thread seeds its own
// generator, so calls need no lock.
std::string random_hex(std::size_t bytes) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) {
        auto v = static_cast<unsigned>(rng() & 0xff);
        out += hex[v >> 4];
        out += hex[v & 15];
    }
    return out;
}

namespace {

// Compares the first three letters only, so "August" and "aug" both give 7; the result counts from
// 0, as tm_mon does.
int month_index(std::string_view name) {
    static constexpr std::array<const char*, 12> months{"jan", "feb", "mar", "apr", "may", "jun",
                                                        "jul", "aug", "sep", "oct", "nov", "dec"};
    for (std::size_t i = 0; i < months.size(); ++i)
        if (name.size() >= 3 && iequals(name.substr(0, 3), months[i])) return int(i);
    return -1;
}

// Splits at blanks, commas and line ends and leaves out comments in parentheses, nested ones too,
// by counting their depth. No token is ever empty, so callers may read its first character.
std::vector<std::string> date_tokens(std::string_view text) {
    std::vector<std::string> out;
    std::string cur;
    int comment = 0;
    for (char c : text) {
        if (c == '(') { ++comment; continue; }
        if (c == ')') { if (comment > 0) --comment; continue; }
        if (comment > 0) continue;
        if (c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\n') {
            // The clear() gives cur a known empty state after the move, before the next token is
            // built in it.
            if (!cur.empty()) out.push_back(std::move(cur)), cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

// True only if the whole text is a number that fits: "12x" and "" fail. from_chars takes no
// leading '+', so callers cut the sign of a zone off first.
bool to_int(std::string_view s, int& v) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

// Reads an optional day name, then day, month and year, which must be there, then an optional time
// and zone. "Tue, 1 Aug 2023 10:00:00 +0200" has an offset of 120 minutes, so it means 08:00 UTC
// and gives 1690876800000.
std::optional<std::int64_t> parse_mail_date(std::string_view text) {
    auto tok = date_tokens(text);
    std::size_t i = 0;
    if (i < tok.size() && !tok[i].empty() && std::isalpha(static_cast<unsigned char>(tok[i][0]))) ++i;  // day name
    int day = 0, year = 0;
    if (i + 3 > tok.size() || !to_int(tok[i], day)) return std::nullopt;
    int month = month_index(tok[i + 1]);
    if (month < 0 || !to_int(tok[i + 2], year)) return std::nullopt;
    // Short years follow the mail rules: 23 means 2023, 99 means 1999, and the three-digit 123
    // means 2023.
    if (year < 50) year += 2000;
    else if (year < 1000) year += 1900;
    i += 3;
    int hh = 0, mm = 0, ss = 0;
    if (i < tok.size()) {
        std::string_view t = tok[i];
        std::size_t c1 = t.find(':');
        // A token without ':' is no time; i stays put, so the same token is read as the zone below
        // and the time remains midnight.
        if (c1 != std::string_view::npos) {
            std::size_t c2 = t.find(':', c1 + 1);
            if (!to_int(t.substr(0, c1), hh)) return std::nullopt;
            if (!to_int(t.substr(c1 + 1, c2 == std::string_view::npos ? std::string_view::npos : c2 - c1 - 1), mm))
                return std::nullopt;
            if (c2 != std::string_view::npos && !to_int(t.substr(c2 + 1), ss)) return std::nullopt;
            ++i;
        }
    }
    int offset_min = 0;
    if (i < tok.size()) {
        std::string_view z = tok[i];
        if ((z[0] == '+' || z[0] == '-') && z.size() == 5) {
            int v = 0;
            // The digits are hours and minutes, not a plain number: "-0330" gives 330, then 3 * 60
            // + 30 = 210, then -210.
            if (to_int(z.substr(1), v)) offset_min = (v / 100 * 60 + v % 100) * (z[0] == '-' ? -1 : 1);
        } else {
            static const std::map<std::string, int> zones{{"ut", 0},     {"gmt", 0},    {"z", 0},      {"est", -300},
                                                          {"edt", -240}, {"cst", -360}, {"cdt", -300}, {"mst", -420},
                                                          {"mdt", -360}, {"pst", -480}, {"pdt", -420}};
            // A zone name not in the table leaves the offset at 0, so the time counts as UTC.
            auto it = zones.find(lower(z));
            if (it != zones.end()) offset_min = it->second;
        }
    }
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month;
    tm.tm_mday = day;
    tm.tm_hour = hh;
    tm.tm_min = mm;
    tm.tm_sec = ss;
    // timegm reads the fields as UTC whatever the time zone of the process. The offset is
    // subtracted because a zone east of UTC is ahead of it.
    std::int64_t secs = static_cast<std::int64_t>(timegm(&tm)) - std::int64_t(offset_min) * 60;
    return secs * 1000;
}

// Always writes UTC with "+0000" and drops the milliseconds, so parse_mail_date gives back the
// value cut to whole seconds.
std::string format_mail_date(std::int64_t ms) {
    std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    return buf;
}

std::string format_rfc3339(std::int64_t ms) {
    std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Lower case without leading zeros: 255 gives "ff". A 64-bit value needs at most 16 digits, so buf
// cannot run out.
std::string hex_id(std::uint64_t value) {
    char buf[32];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value, 16);
    (void)ec;
    return std::string(buf, p);
}

// Sixteen hex digits fill 64 bits exactly, so longer text is refused even if it starts with zeros.
// A "0x" prefix fails too, as parsing stops at the 'x'.
std::optional<std::uint64_t> parse_hex_id(std::string_view text) {
    if (text.empty() || text.size() > 16) return std::nullopt;
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    return v;
}

// Decimal digits only; a sign, trailing text or a value above 18446744073709551615 gives nullopt.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
    if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    return v;
}

std::string utf8_prefix(std::string_view text, std::size_t max_chars) {
    std::size_t i = 0, chars = 0;
    while (i < text.size() && chars < max_chars) {
        auto c = static_cast<unsigned char>(text[i]);
        // The lead byte tells the length of its sequence. A byte that cannot lead one counts as
        // one character, so the loop always moves on.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // A sequence cut short by the end of the text is left out rather than copied in part.
        if (i + len > text.size()) break;
        i += len;
        ++chars;
    }
    return std::string(text.substr(0, i));
}

}  // namespace vantor::testpeer::codec
