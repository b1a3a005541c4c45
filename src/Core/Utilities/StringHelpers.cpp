/*
 * Small stateless helpers that turn numbers, text and files into values other code can store or
 * compare. Digests go through OpenSSL's one-shot call and share one hexadecimal writer; tag
 * removal goes through ICU regular expressions. Two functions are called replace_all: the one in
 * the unnamed namespace takes a pattern and returns new text for the tag cleaners, the public one
 * edits its argument in place and is literal.
 */
#include "StringHelpers.h"

#include <openssl/evp.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>

#include "Core/Singletons/Log.h"
#include "Platform/Foundation/HexDigit.h"

namespace vantor {

namespace fs = std::filesystem;

std::string shortest_decimal(double number) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    // to_chars writes 13.0 as "13", which becomes "13.0"; text with a point or an exponent, such
    // as "1e+30", stays as it is. Infinity and NaN are kept out by isfinite.
    if (std::isfinite(number) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::int64_t hex_to_int(std::string_view text) {
    if (text.empty()) return 0;
    bool negative = false;
    std::size_t i = 0;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) return 0;
    // Accumulate as unsigned magnitude; the signed range allows one more on the negative side.
    constexpr std::uint64_t max_positive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const std::uint64_t limit = negative ? max_positive + 1 : max_positive;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit = hex_digit_value(c);
        if (digit < 0) return 0;
        // Tested before multiplying, so value never passes limit or wraps. "8000000000000000"
        // gives 0, because before its last digit value is already above limit / 16; with a minus
        // sign the limit is one higher and the same digits pass.
        if (value > (limit - static_cast<std::uint64_t>(digit)) / 16) return 0;
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    // A magnitude of 2^63 does not fit a positive int64_t, so the minimum is returned directly
    // instead of being cast and negated.
    if (negative) return value == max_positive + 1 ? std::numeric_limits<std::int64_t>::min()
                                                   : -static_cast<std::int64_t>(value);
    return static_cast<std::int64_t>(value);
}

long long url_file_size(const fs::path& file) {
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    if (!ec && size != 0) return static_cast<long long>(size);
    // No size reported (or 0): read the contents.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        log_error("file_size " + (ec ? ec.message() : std::string("cannot open ")) + " " + file.string());
        return 0;
    }
    // The length is the position at the end of the stream, so no bytes are loaded; tellg gives -1
    // on failure, which becomes 0.
    in.seekg(0, std::ios::end);
    auto length = in.tellg();
    return length < 0 ? 0 : static_cast<long long>(length);
}

fs::path unique_file_url(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return file;
    fs::path folder = file.parent_path();
    std::string stem = file.stem().string();
    std::string extension = file.extension().string();  // with its dot, or empty
    for (long n = 1;; ++n) {
        // With "report.pdf" and "report_1.pdf" taken, the result is "report_2.pdf". Only the last
        // extension is split off: "a.tar.gz" becomes "a.tar_1.gz".
        fs::path candidate = folder / (stem + "_" + std::to_string(n) + extension);
        if (!fs::exists(candidate, ec)) return candidate;
    }
}

std::array<unsigned char, 16> md5_data(std::string_view text) {
    std::array<unsigned char, 16> digest{};
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_md5(), nullptr);
    return digest;
}

namespace {
// The elements must be unsigned: a negative byte would shift to a negative index into digits. The
// byte 0xa3 gives "a3".
template <class Bytes>
std::string hex_of(const Bytes& bytes, std::size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < count; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 0xf];
    }
    return hex;
}
}  // namespace

std::string md5_hex(std::string_view text) { return hex_of(md5_data(text), 16); }

std::string sha256_hex(std::string_view text) {
    // Room for the largest digest OpenSSL makes; length then says how much was filled, 32 bytes
    // here, so the text has 64 characters.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return hex_of(digest, length);
}

namespace {
// Deletes each match of the pattern. When ICU cannot compile or run it, the error is logged under
// tag_name and the text comes back unchanged.
std::string replace_all(const std::string& pattern, const std::string& text, const char* tag_name) {
    UErrorCode status = U_ZERO_ERROR;
    // The matcher keeps a reference to its input: the text must outlive it.
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(new icu::RegexMatcher(
        icu::UnicodeString::fromUTF8(pattern), input, UREGEX_CASE_INSENSITIVE | UREGEX_DOTALL, status));
    if (U_FAILURE(status)) {
        log_error(std::string(tag_name) + " " + u_errorName(status));
        return text;
    }
    icu::UnicodeString replaced = matcher->replaceAll(icu::UnicodeString(), status);
    if (U_FAILURE(status)) {
        log_error(std::string(tag_name) + " " + u_errorName(status));
        return text;
    }
    std::string out;
    replaced.toUTF8String(out);
    return out;
}
}  // namespace

// Closing tags stay: cleaning "b" from "<b>x</b>" leaves "x</b>". The tag is put into the pattern
// unescaped.
std::string clean_tag(std::string_view tag, const std::string& text) {
    return replace_all("<" + std::string(tag) + "[^>]*>", text, "clean_tag");
}

std::string clean_tag_till_closure(std::string_view tag, const std::string& text) {
    // ".*?" rather than ".+?": an empty element must not swallow the text up to the next closing tag.
    return replace_all("<" + std::string(tag) + "[^>]*>.*?</" + std::string(tag) + ">", text,
                       "clean_tag_till_closure");
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // An empty from would be found at every position, and the loop would not end.
    if (from.empty()) return;
    // The search resumes behind the inserted text, so replacing "a" by "ab" in "aa" ends with
    // "abab". Neither view may point into text, which changes as the loop runs.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace vantor
