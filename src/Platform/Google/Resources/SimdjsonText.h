#pragma once
// JSON text parsed with simdjson for the readers that take Gmail resources straight from their text.
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace simdjson::dom {
class element;
}

namespace vantor::gmail {

// Parses the text and hands its root to `read`, unless the text is not JSON simdjson takes. The root lives
// only during the call.
void parse_simdjson_text(std::string_view text, const std::function<void(const simdjson::dom::element&)>& read);

// What `read` takes from the text's root; nothing when the text is not JSON simdjson takes.
template <class Resource>
std::optional<Resource> read_simdjson_text(std::string_view text,
                                           std::optional<Resource> (*read)(const simdjson::dom::element&)) {
    std::optional<Resource> resource;
    parse_simdjson_text(text, [&](const simdjson::dom::element& root) { resource = read(root); });
    return resource;
}

// The number of a field among the names an object's reader takes (its place in `names`); -1 for any other.
template <std::size_t N>
int field_number(const std::string_view (&names)[N], std::string_view key) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == key) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace vantor::gmail
