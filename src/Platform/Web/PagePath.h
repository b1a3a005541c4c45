#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vantor {

// The custom scheme that serves reader, composer and print pages out of one folder: "vantorpage://page/<path>".
inline constexpr std::string_view page_scheme = "vantorpage";
inline constexpr std::string_view page_scheme_origin = "vantorpage://page/";

// The file a page request names inside the folder: the URI's path, percent-decoded, as a relative path with no
// empty, "." or ".." segment, that still lies inside the folder once symbolic links are resolved and is a
// regular file. Anything else is refused with a reason.
std::expected<std::filesystem::path, std::string> resolve_page_path(const std::filesystem::path& folder,
                                                                    std::string_view uri);

// The URI that names a file of the folder (relative, with "/" between segments), each segment escaped.
std::string page_uri(std::string_view relative_path);

// The MIME type pages are served with, by file extension; unknown extensions are plain bytes.
std::string_view page_mime_type(const std::filesystem::path& file);

}  // namespace vantor
