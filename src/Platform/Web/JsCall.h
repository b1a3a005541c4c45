#pragma once
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vantor {

// The script that calls a page function: "name();" without an argument, otherwise "name('<Base64 of the
// compact JSON of the argument>')", so no text of the argument can close the string it travels in. Throws
// nlohmann::json::exception for an argument that cannot be serialised (text that is not UTF-8).
std::string js_call_script(std::string_view name, const std::optional<nlohmann::json>& argument);

// A message body from a page, read as JSON: refused when larger than max_bytes or nested deeper than max_depth.
std::optional<nlohmann::json> read_bounded_json(std::string_view text, std::size_t max_bytes = 4u << 20,
                                                int max_depth = 64);

}  // namespace vantor
