#pragma once
#include <string>
#include <string_view>

namespace vantor {

// Whether a URL may be asked for data about the user: https, or plain http to a loopback host (tests, demo).
bool is_https_or_loopback(std::string_view url);

// RFC 3986 percent-encoding of one value: only unreserved characters stay, so the value cannot add a
// parameter, a path segment or a fragment.
std::string percent_encode_value(std::string_view value);

// Whether the text is an IPv4 or IPv6 address as written on the wire (no host names, no ports).
bool is_ip_address(std::string_view text);

// Whether the bytes are valid UTF-8.
bool is_utf8(std::string_view bytes);

}  // namespace vantor
