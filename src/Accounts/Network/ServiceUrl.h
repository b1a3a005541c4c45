#pragma once
#include <string>
#include <string_view>

namespace vantor {

// Whether the text is an IPv4 or IPv6 address as written on the wire (no host names, no ports).
bool is_ip_address(std::string_view text);

// Whether the bytes are valid UTF-8.
bool is_utf8(std::string_view bytes);

}  // namespace vantor
