/*
 * Implements how a GoogleRequest holds its parameters and yields its body and URL, plus the two
 * steps of paging. A caller reads next_page_token from a reply and passes it to set_page on the
 * same request, which replaces the previous page's token.
 */
#include "GoogleRequest.h"

#include <algorithm>

namespace vantor {

void GoogleRequest::set_param(const std::string& name, const std::optional<std::string>& value) {
    // Removes each entry of that name, so a repeated parameter such as labelIds collapses to the
    // one new value.
    std::erase_if(params, [&](const auto& entry) { return entry.first == name; });
    if (value && !value->empty()) params.emplace_back(name, *value);
}

std::optional<std::string> GoogleRequest::param(const std::string& name) const {
    for (const auto& [key, value] : params) {
        if (key == name) return value;
    }
    return std::nullopt;
}

std::string GoogleRequest::body_bytes() const {
    // JSON takes precedence over raw_body; body_type makes the same choice, so bytes and type stay
    // matched.
    if (json_body) return json_body->dump();
    return raw_body;
}

std::string GoogleRequest::body_type() const {
    if (json_body) return "application/json; charset=UTF-8";
    return content_type;
}

std::string GoogleRequest::url(const std::string& base_url) const {
    bool absolute = path.starts_with("https://") || path.starts_with("http://");
    return url_with_query(absolute ? path : base_url + path, params);
}

void set_page(GoogleRequest& request, const std::optional<std::string>& page_token,
              std::optional<long long> max_results) {
    request.set_param("pageToken", page_token);
    request.set_param("maxResults", max_results ? std::optional(std::to_string(*max_results)) : std::nullopt);
}

std::optional<std::string> next_page_token(const nlohmann::json& response) {
    if (!response.is_object()) return std::nullopt;
    auto it = response.find("nextPageToken");
    // An empty token counts as no further page.
    if (it == response.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace vantor
