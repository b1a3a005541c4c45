#pragma once
// JSON text parsed with simdjson for the readers that take Gmail resources straight from their text.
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

}  // namespace vantor::gmail
