#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace vantor {

// The address typed into the link sheet as the page may link it: http, https and mailto only (the scheme
// compared without case and written lower-case); an address without a scheme becomes https. Anything else
// (javascript:, data:, file:, other schemes, spaces or control characters) is refused with the message the
// sheet shows.
std::expected<std::string, std::string> link_address(std::string_view typed);

}  // namespace vantor
