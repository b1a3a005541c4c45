#pragma once
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/UrlSession.h"

namespace vantor {

// The multipart/mixed body of a batch request: one application/http part per call, each with a Content-ID.
struct BatchCallPart {
    std::string content_id;  // without angle brackets
    std::string method;
    std::string target;      // path and query from the host, "/gmail/v1/users/me/threads/1/modify"
    std::string body;
    std::string content_type;
};

struct BatchPayload {
    std::string content_type;  // "multipart/mixed; boundary=..."
    std::string body;
};

// The most calls Google accepts in one batch request.
inline constexpr std::size_t max_batch_calls = 100;

std::string random_batch_boundary();
BatchPayload write_batch(const std::vector<BatchCallPart>& calls, const std::string& boundary);

// One part of a batch reply: the inner HTTP response and the Content-ID of the call it answers (the
// "response-" prefix and angle brackets removed).
struct BatchPartReply {
    std::string content_id;
    long status = 0;
    HttpHeaders headers;
    std::string body;
};

// Reads a batch reply. A reply that is not multipart with a boundary, or a part without an HTTP status line,
// is an error (with a short reason); parts are returned in the order they came.
std::expected<std::vector<BatchPartReply>, std::string> read_batch(std::string_view content_type,
                                                                   std::string_view body);

// The value of a parameter of a header ("boundary" of "multipart/mixed; boundary=x"), unquoted.
std::string header_parameter(std::string_view header, std::string_view name);

}  // namespace vantor
