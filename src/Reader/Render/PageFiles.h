// The files of the reader's pages: pages written whole, the page's own script and style sheet beside them,
// names from mail as one safe file name and as the URL that refers to it, and the policy every page carries.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace vantor::page_files {

// What a picture shows until its file is there.
inline constexpr const char* spinner_path = "../Assets/spinner.gif";

// The page's Content-Security-Policy: only its own scripts and styles (and the styles mail carries inline,
// which the sanitiser has cleaned), images of the page, cid and data, remote images only when allowed; no
// objects, frames, forms, connections or base.
std::string content_security_policy(bool remote_images);

// Writes the page through a temporary file renamed into place, with reader.js and reader.css written beside
// it. Throws CVTError on a file failure.
std::filesystem::path write_page(const std::filesystem::path& folder, const std::string& file_name,
                                 std::string_view text);

// A zguid as pages name it: every "-" written "_".
std::string page_form(std::string_view zguid);
// "vantorattachment://" and the standard Base64 of the zguid.
std::string attachment_link(std::string_view zguid);
// A name from mail as one file name (no path parts, no controls, no leading dot, never one of the page's own
// files); "attachment" when nothing is left.
std::string safe_name(std::string_view name);
// The relative URL of a file beside the page, every byte outside the unreserved set percent-encoded.
std::string file_url(std::string_view file_name);

}  // namespace vantor::page_files
