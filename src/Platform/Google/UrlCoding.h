#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Foundation/UrlParts.h"

namespace vantor {

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// RFC 3986 percent-encoding: everything but the unreserved characters is escaped, so a value can never add a
// parameter, a path segment or a fragment.
std::string percent_encode(std::string_view text);
std::string percent_decode(std::string_view text);

// "a=1&b=2" with names and values percent-encoded; also the application/x-www-form-urlencoded body.
std::string encode_query(const QueryParams& params);
// The pairs of such a query, decoded, in their order; a name without "=" has an empty value and empty pairs
// ("a=1&&b=2") are skipped.
QueryParams decode_query(std::string_view query);
// The URL with the parameters appended ("?" or "&" as needed).
std::string url_with_query(const std::string& url, const QueryParams& params);

// Whether the URL may carry tokens or data about the user: https, or plain http to a loopback host (the test
// server in tests and the demo).
bool is_acceptable_service_url(const std::string& url);

}  // namespace vantor
