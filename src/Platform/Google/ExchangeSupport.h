#pragma once
// Pieces the single and batch exchanges share.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "GoogleError.h"
#include "GoogleRequest.h"
#include "GoogleTicket.h"
#include "Platform/Foundation/ThreadPool.h"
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
