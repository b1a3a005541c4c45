#pragma once
// Pieces the single and batch exchanges share.
#include <optional>
#include <string>

#include "GoogleError.h"
#include "GoogleRequest.h"
#include "Platform/Foundation/UrlSession.h"

namespace vantor::exchange {

// A URL or batch target that is safe to put on a request line: no blanks or control characters.
bool is_clean_target(const std::string& text);

// The HTTP request of a call with the bearer token.
UrlRequest authorised_request(const std::string& url, const std::string& method, const std::string& token,
                              std::string body, const std::string& content_type, double timeout_seconds);

// A 2xx reply as a GoogleResponse (JSON parsed when the body is JSON).
GoogleResponse response_from(long status, HttpHeaders headers, std::string body);

inline bool is_success(long status) { return status >= 200 && status <= 299; }

}  // namespace vantor::exchange
