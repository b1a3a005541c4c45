// The input of a fuzz target as text, and split at its first line break where a target reads two values.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace vantor::fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline std::pair<std::string_view, std::string_view> first_line_and_rest(std::string_view input) {
    auto end = input.find('\n');
    if (end == std::string_view::npos) return {input, {}};
    return {input.substr(0, end), input.substr(end + 1)};
}

}  // namespace vantor::fuzz
