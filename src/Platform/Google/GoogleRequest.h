#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/UrlSession.h"
#include "UrlCoding.h"

namespace vantor {

// One call of a Google REST interface. `path` is relative to the service's base URL ("/gmail/v1/users/me/...")
// or an absolute URL; parameters are percent-encoded when the call is sent.
struct GoogleRequest {
    std::string method = "GET";
    std::string path;
    QueryParams params;
    std::optional<nlohmann::json> json_body;
    // A body that is not JSON (uploads); used when json_body is empty.
    std::string raw_body;
    std::string content_type;
    // Whether sending the call twice does no harm: a dropped connection and a server error are then retried.
    // One that is not (a send) goes over a fresh connection and is retried only after a rate limit. Defaults
    // to true for every method but POST.
    std::optional<bool> idempotent;
    // A list call whose pageToken and maxResults the request layer sets.
    bool pageable = false;
    double timeout_seconds = UrlRequest::default_timeout_seconds;

    GoogleRequest() = default;
    GoogleRequest(std::string method, std::string path) : method(std::move(method)), path(std::move(path)) {}

    bool is_idempotent() const { return idempotent.value_or(method != "POST"); }
    // Sets the parameter, replacing an earlier value of that name; an empty value removes it.
    void set_param(const std::string& name, const std::optional<std::string>& value);
    std::optional<std::string> param(const std::string& name) const;
    // The body bytes and their type.
    std::string body_bytes() const;
    std::string body_type() const;
    // The full URL against the base (for an absolute path, the path itself).
    std::string url(const std::string& base_url) const;
};

// A reply with a 2xx status.
struct GoogleResponse {
    long status = 0;
    HttpHeaders headers;
    std::string body;
    // The body as JSON; null when it is empty. A body that is not JSON, or the reply to a call made with
    // read_json off, is kept only in `body`.
    nlohmann::json json;
};

// The paging helpers of the three list calls.
void set_page(GoogleRequest& request, const std::optional<std::string>& page_token, std::optional<long long> max_results);
std::optional<std::string> next_page_token(const nlohmann::json& response);

}  // namespace vantor
