#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/CVTError.h"
#include "Platform/Foundation/UrlSession.h"

namespace vantor {

// A failed Google call: the error value operations carry (domain HTTP with the HTTP status as its code and
// the body's message as its text, or a transport or other error) plus what the body said about it.
struct GoogleError {
    CVTError error;
    // The first "errors[].reason" of a REST error body ("rateLimitExceeded", "notFound"), or the "error" of an
    // OAuth error body ("invalid_grant"); empty when the body has none.
    std::string reason;
    // The body's "error.status" ("RESOURCE_EXHAUSTED"); empty when absent.
    std::string status;
    // What Retry-After asked for, in seconds.
    std::optional<double> retry_after_seconds;

    GoogleError(CVTError error) : error(std::move(error)) {}  // NOLINT: any error value is a Google failure

    long code() const { return error.code(); }
    bool is_http() const { return error.is_domain(error_domain::http); }
    bool is_transport() const { return error.is_domain(error_domain::url); }
    bool is_cancelled() const { return is_transport() && error.code() == url_error_cancelled; }
    // 429, or 403 whose reason is a rate limit.
    bool is_rate_limit() const;
    // A rate limit or a server error (5xx): worth sending again after a pause.
    bool is_retryable_status() const;
    // "code: message (reason)" for logs; the message never holds credentials.
    std::string description() const;

    // From a reply with a status outside 2xx and its body (a Gmail/Calendar error body, an OAuth error body,
    // or anything else).
    static GoogleError from_http(long status, const HttpHeaders& headers, std::string_view body);
    static GoogleError from_transport(const UrlSessionError& failure);
    static GoogleError cancelled();
};

// The seconds a Retry-After value asks for: delay-seconds, or an HTTP date (seconds from now, at least 0).
std::optional<double> parse_retry_after(std::string_view value);
// Gmail gives a rate limit's wait in its message, "... Retry after 2024-06-02T10:00:00.000Z", not in a
// header: the seconds from now, or nothing when the text has no time still ahead.
std::optional<double> retry_after_in_message(std::string_view message);

}  // namespace vantor
