/*
 * Translates between page URIs and files of one folder, and picks the type a file is served with.
 * Resolving checks the name first, segment by segment, and the real location on disk afterwards,
 * because a symbolic link can lead out of the folder under a harmless name.
 */
#include "PagePath.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <utility>

namespace vantor {

namespace fs = std::filesystem;

namespace {

// Compares whole path components, so /a/pages2 is not inside /a/pages. The folder itself does not
// count as inside.
bool inside(const fs::path& folder, const fs::path& file) {
    auto [f, p] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
    return f == folder.end() && p != file.end();
}

}  // namespace

std::expected<fs::path, std::string> resolve_page_path(const fs::path& folder, std::string_view uri) {
    if (!uri.starts_with(page_scheme_origin)) return std::unexpected("not a page of this scheme");
    auto rest = uri.substr(page_scheme_origin.size());
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.empty()) return std::unexpected("no page named");

    fs::path relative;
    std::size_t start = 0;
    // With <= a trailing slash still gives a last, empty segment: "a/" is refused.
    while (start <= rest.size()) {
        auto end = std::min(rest.find('/', start), rest.size());
        std::string escaped(rest.substr(start, end - start));
        // Splitting comes before decoding, and a decoded "/" is an error, so "a%2Fb" cannot add a
        // segment. The dot checks below see the decoded text, so "%2e%2e" is refused as "..".
        g_autofree char* segment = g_uri_unescape_string(escaped.c_str(), "/");
        if (!segment) return std::unexpected("bad escape in the path");
        std::string_view name(segment);
        if (name.empty() || name == "." || name == "..") return std::unexpected("path segment refused");
        relative /= fs::path(std::string(name));
        start = end + 1;
    }

    std::error_code error;
    // The root is resolved too, or a folder reached through a link would never match the resolved
    // file.
    auto root = fs::canonical(folder, error);
    if (error) return std::unexpected("page folder missing");
    auto file = fs::canonical(root / relative, error);
    if (error) return std::unexpected("no such page file");
    if (!inside(root, file)) return std::unexpected("path leaves the page folder");
    if (!fs::is_regular_file(file, error)) return std::unexpected("not a file");
    return file;
}

std::string page_uri(std::string_view relative_path) {
    std::string uri(page_scheme_origin);
    std::size_t start = 0;
    while (start <= relative_path.size()) {
        auto end = std::min(relative_path.find('/', start), relative_path.size());
        std::string segment(relative_path.substr(start, end - start));
        g_autofree char* escaped = g_uri_escape_string(segment.c_str(), nullptr, false);
        uri += escaped;
        if (end < relative_path.size()) uri += '/';
        start = end + 1;
    }
    return uri;
}

// Upper case is folded, so "X.PNG" is image/png. The result points at string literals and outlives
// the path.
std::string_view page_mime_type(const fs::path& file) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> types{{
        {".html", "text/html"},
        {".css", "text/css"},
        {".js", "text/javascript"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".svg", "image/svg+xml"},
        {".webp", "image/webp"},
        {".pdf", "application/pdf"},
    }};
    auto extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    for (auto [ext, type] : types)
        if (ext == extension) return type;
    return "application/octet-stream";
}

}  // namespace vantor
