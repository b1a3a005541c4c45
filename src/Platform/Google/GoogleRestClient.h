#pragma once
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AccountAuthorizer.h"
#include "BatchResult.h"
#include "GoogleError.h"
#include "GoogleRequest.h"
#include "GoogleTicket.h"
#include "RetryPolicy.h"

namespace vantor {

// One Google service of one account (Gmail, or Calendar): sends calls with the account's bearer token, single
// or as batches, and answers with the parsed reply or a GoogleError.
//  - 429, 403 rate limits and 5xx are sent again after a backoff (Retry-After honoured), a bounded number of
//    times, then fail with the last error; a dropped connection is retried only for idempotent calls.
//  - 401 refreshes the token once and sends again.
//  - A batch is split into requests of at most 100 calls; calls that were rate limited or failed on the server
//    are sent again on their own; the answer holds every call as a success or a failure.
// Handlers run on a pool thread, exactly once per call.
class GoogleRestClient : public std::enable_shared_from_this<GoogleRestClient> {
    struct Private {};

public:
    using ResponseHandler = std::function<void(std::expected<GoogleResponse, GoogleError>)>;
    using BatchHandler = std::function<void(std::expected<BatchResult, GoogleError>)>;

    // base_url: what relative paths are joined to; batch_url: the service's batch endpoint (empty: none).
    static std::shared_ptr<GoogleRestClient> make(std::shared_ptr<AccountAuthorizer> authorizer, std::string base_url,
                                                  std::string batch_url = {}, RetryPolicy retry = {});
    GoogleRestClient(Private, std::shared_ptr<AccountAuthorizer> authorizer, std::string base_url, std::string batch_url,
                     RetryPolicy retry);

    const std::shared_ptr<AccountAuthorizer>& authorizer() const { return authorizer_; }
    const std::string& base_url() const { return base_url_; }
    const RetryPolicy& retry_policy() const { return retry_; }

    std::shared_ptr<GoogleTicket> execute(GoogleRequest request, ResponseHandler handler);
    // Request identifiers key the result; an empty list numbers the calls from 1. Identifiers must be unique.
    std::shared_ptr<GoogleTicket> execute_batch(std::vector<GoogleRequest> calls, BatchHandler handler,
                                                std::vector<std::string> request_ids = {});

    // Off: every call is sent once (the 401 refresh aside).
    void set_retry_enabled(bool enabled) { retry_enabled_ = enabled; }
    bool retry_enabled() const { return retry_enabled_; }

private:
    friend struct SingleExchange;
    friend struct BatchExchange;

    std::shared_ptr<AccountAuthorizer> authorizer_;
    std::string base_url_;
    std::string batch_url_;
    RetryPolicy retry_;
    std::atomic<bool> retry_enabled_{true};
};

}  // namespace vantor
