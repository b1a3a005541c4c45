// The URLs mail HTML may keep, by where they appear.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vantor::mail_urls {

// A URL as a browser reads it: tabs and line breaks removed, controls and blanks trimmed from both ends.
std::string normalised(std::string_view url);

// A link target: http, https, mailto or a fragment of the page.
std::optional<std::string> link(std::string_view url);
// An image source: cid, data images of raster types, and http(s) only when remote images are allowed.
std::optional<std::string> image(std::string_view url, bool allow_remote);

}  // namespace vantor::mail_urls
