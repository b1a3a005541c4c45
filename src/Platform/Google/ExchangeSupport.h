#pragma once
// Pieces the single and batch exchanges share.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "GoogleError.h"
#include "GoogleRequest.h"
#include "GoogleTicket.h"
#include "Platform/Foundation/ThreadPool.h"
#include "Platform/Foundation/UrlSession.h"

namespace vantor::exchange {

// A URL or batch target that is safe to put on a request line: no blanks or control characters.
bool is_clean_target(const std::string& text);

// The HTTP request of a call with the bearer token. One that is not repeatable goes over a fresh connection.
UrlRequest authorised_request(const std::string& url, const std::string& method, const std::string& token,
                              std::string body, const std::string& content_type, double timeout_seconds,
                              bool repeatable);

// Whether a call that failed with this answer is sent again. A call that can be repeated is, on a rate limit
// or a server error. One that cannot (a send) only on a rate limit, which Google gives before doing anything:
// after a 500, 502 or 504 it may have been carried out.
bool worth_retrying(const GoogleRequest& call, const GoogleError& error);

// A reply's body as JSON: null when it is empty or not JSON.
nlohmann::json json_of_body(std::string_view body);

// A 2xx reply as a GoogleResponse (JSON parsed when the body is JSON and the caller reads JSON).
GoogleResponse response_from(long status, HttpHeaders headers, std::string body, bool read_json);

inline bool is_success(long status) { return status >= 200 && status <= 299; }

// Hands an exchange's outcome to its caller once, on the pool (never on the session's own thread), and lets
// the ticket go of what it held.
template <class Handler, class Outcome>
void deliver_once(std::atomic<bool>& finished, const std::shared_ptr<GoogleTicket>& ticket, Handler& handler,
                  Outcome outcome) {
    if (finished.exchange(true)) return;
    ticket->clear();
    auto taken = std::move(handler);
    handler = nullptr;
    dispatch_global([taken = std::move(taken), outcome = std::move(outcome)] { taken(outcome); });
}

}  // namespace vantor::exchange
