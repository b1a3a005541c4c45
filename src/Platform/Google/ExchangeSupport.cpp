/*
 * Builds requests, judges retries and reads replies for the exchanges, as functions that keep no
 * state between calls.
 */
#include "ExchangeSupport.h"

namespace vantor::exchange {

bool is_clean_target(const std::string& text) {
    if (text.empty()) return false;
    // Bytes are read as unsigned so that those from 0x80 up, as in UTF-8 text, pass; as negative
    // values they would count as control characters.
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7F) return false;
    }
    return true;
}

UrlRequest authorised_request(const std::string& url, const std::string& method, const std::string& token,
                              std::string body, const std::string& content_type, double timeout_seconds,
                              bool repeatable) {
    HttpHeaders headers{{"Authorization", "Bearer " + token}, {"Accept", "application/json"}};
    // A POST, PUT or PATCH names its type even with an empty body; a GET without a body does not.
    if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
        headers.emplace_back("Content-Type", content_type.empty() ? "application/json; charset=UTF-8" : content_type);
    }
    UrlRequest request(url, method, std::move(headers), std::move(body));
    request.timeout_seconds = timeout_seconds;
    request.fresh_connection = !repeatable;
    return request;
}

bool worth_retrying(const GoogleRequest& call, const GoogleError& error) {
    return call.is_idempotent() ? error.is_retryable_status() : error.is_rate_limit();
}

nlohmann::json json_of_body(std::string_view body) {
    if (body.empty()) return nullptr;
    // The false turns exceptions off: bad JSON comes back as a discarded value.
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded()) return nullptr;
    return parsed;
}

GoogleResponse response_from(long status, HttpHeaders headers, std::string body, bool read_json) {
    GoogleResponse response;
    response.status = status;
    response.headers = std::move(headers);
    response.body = std::move(body);
    // Parses the stored copy, since body has been moved from.
    if (read_json) response.json = json_of_body(response.body);
    return response;
}

}  // namespace vantor::exchange
