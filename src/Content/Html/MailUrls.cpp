/*
 * Decides which URLs of a mail survive, as an allow-list. The link and image checks both clean the
 * URL first, read the scheme from the cleaned text and return that text, or nothing for a refusal.
 * Callers must write out the returned string and not their own input, since the decision holds for
 * the cleaned form alone.
 */
#include "MailUrls.h"

#include <algorithm>
#include <array>

namespace vantor::mail_urls {

namespace {
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[i]) != prefix[i]) return false;
    return true;
}

// The scheme in lower case, or empty for a URL without one (relative).
std::string scheme_of(std::string_view url) {
    // Whichever of the four characters comes first decides: "mailto:a" stops at the colon and
    // gives "mailto", while "/a:b" stops at the slash and counts as relative.
    auto end = url.find_first_of(":/?#");
    if (end == std::string_view::npos || url[end] != ':') return {};
    std::string scheme;
    for (char c : url.substr(0, end)) scheme += lower(c);
    return scheme;
}
}  // namespace

std::string normalised(std::string_view url) {
    std::string out;
    out.reserve(url.size());
    for (char c : url)
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would be negative
    // there and get trimmed as blanks.
    auto is_trimmed = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    auto first = std::find_if_not(out.begin(), out.end(), is_trimmed);
    auto last = std::find_if_not(out.rbegin(), out.rend(), is_trimmed).base();
    // In text of blanks alone the two searches cross, and building a string from that range would
    // be undefined.
    if (first >= last) return {};
    return std::string(first, last);
}

std::optional<std::string> link(std::string_view url) {
    auto clean = normalised(url);
    if (clean.empty()) return std::nullopt;
    if (clean.front() == '#') return clean;
    auto scheme = scheme_of(clean);
    if (scheme == "http" || scheme == "https" || scheme == "mailto") return clean;
    return std::nullopt;
}

std::optional<std::string> image(std::string_view url, bool allow_remote) {
    auto clean = normalised(url);
    auto scheme = scheme_of(clean);
    if (scheme == "cid") return clean;
    if (scheme == "data") {
        // Raster images only: an SVG document could carry script into a context that runs it.
        static constexpr std::array<std::string_view, 6> types{
            "data:image/png", "data:image/gif", "data:image/jpeg", "data:image/jpg", "data:image/webp",
            "data:image/bmp"};
        // The type must end at ';' or ',', so "data:image/pngx," is refused although it starts
        // with an allowed type.
        for (auto type : types)
            if (starts_with_nocase(clean, type) && clean.size() > type.size() &&
                (clean[type.size()] == ';' || clean[type.size()] == ','))
                return clean;
        return std::nullopt;
    }
    if (allow_remote && (scheme == "http" || scheme == "https")) return clean;
    return std::nullopt;
}

}  // namespace vantor::mail_urls
