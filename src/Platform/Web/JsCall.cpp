/*
 * Builds the script that calls a page function with one JSON argument, and reads JSON from pages
 * within limits of size and depth.
 */
#include "JsCall.h"

#include <glib.h>

namespace vantor {

std::string js_call_script(std::string_view name, const std::optional<nlohmann::json>& argument) {
    std::string script(name);
    if (!argument) return script + "();";
    auto text = argument->dump();
    g_autofree char* base64 = g_base64_encode(reinterpret_cast<const guchar*>(text.data()), text.size());
    return script + "('" + base64 + "')";
}

std::optional<nlohmann::json> read_bounded_json(std::string_view text, std::size_t max_bytes, int max_depth) {
    if (text.size() > max_bytes) return std::nullopt;
    bool too_deep = false;
    // Returning false only discards the value at hand and the parser goes on, so too_deep is what
    // refuses the whole text.
    auto json = nlohmann::json::parse(
        text,
        [&](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
            if (depth > max_depth) too_deep = true;
            return !too_deep;
        },
        false);
    if (too_deep || json.is_discarded()) return std::nullopt;
    return json;
}

}  // namespace vantor
