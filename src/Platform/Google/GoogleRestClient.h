#pragma once
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AccountAuthorizer.h"
#include "BatchResult.h"
#include "GoogleError.h"
#include "GoogleRequest.h"
#include "GoogleTicket.h"
#include "QuotaPacer.h"
#include "RetryPolicy.h"

namespace vantor {

struct GoogleCallOptions {
    // Off: the call is sent once (the 401 refresh aside).
    bool retry = true;
    // Off: a single call's reply is left as text in `body` (`json` stays null), for a caller with a reader of
    // its own. Pages followed by execute_all_pages are always read as JSON, since they are joined as JSON.
    bool read_json = true;
};

// One Google service of one account (Gmail, or Calendar): sends calls with the account's bearer token, single
// or as batches, and answers with the parsed reply or a GoogleError.
//  - 429, 403 rate limits and 5xx are sent again after a backoff (Retry-After honoured), a bounded number of
//    times, then fail with the last error; a dropped connection is retried only for idempotent calls.
//  - A call that must not run twice (a send) goes over a fresh connection, alone or in its batch request, and
//    is sent again only after a rate limit: a 5xx or a dropped connection is its caller's failure.
//  - 401 refreshes the token once and sends again.
//  - Gmail calls are paced to the account's quota (units per second as a moving average, shared by every client
//    of the account): a call that would pass it waits, off-thread, and goes later in order.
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
    const std::shared_ptr<QuotaPacer>& quota_pacer() const { return pacer_; }
    // Draws on `pacer` instead of the account's (a benchmark's without limit); only before the first call.
    void use_quota_pacer(std::shared_ptr<QuotaPacer> pacer) { pacer_ = std::move(pacer); }

    using CallOptions = GoogleCallOptions;

    std::shared_ptr<GoogleTicket> execute(GoogleRequest request, ResponseHandler handler, CallOptions options = {});
    // Request identifiers key the result; an empty list numbers the calls from 1. Identifiers must be unique.
    std::shared_ptr<GoogleTicket> execute_batch(std::vector<GoogleRequest> calls, BatchHandler handler,
                                                std::vector<std::string> request_ids = {}, CallOptions options = {});
    // A list call followed through its nextPageToken, at most max_pages pages: the answer is the last page
    // with the array fields of all pages joined, in page order, and no nextPageToken unless pages were left.
    std::shared_ptr<GoogleTicket> execute_all_pages(GoogleRequest request, ResponseHandler handler,
                                                    CallOptions options = {}, int max_pages = 100);

    // Off for every call of this client.
    void set_retry_enabled(bool enabled) { retry_enabled_ = enabled; }
    bool retry_enabled() const { return retry_enabled_; }

private:
    friend struct SingleExchange;
    friend struct BatchExchange;
    friend struct PageFollower;

    void start_single(GoogleRequest request, ResponseHandler handler, const std::shared_ptr<GoogleTicket>& ticket,
                      CallOptions options);

    std::shared_ptr<AccountAuthorizer> authorizer_;
    std::string base_url_;
    std::string batch_url_;
    RetryPolicy retry_;
    std::shared_ptr<QuotaPacer> pacer_;
    std::atomic<bool> retry_enabled_{true};
};

}  // namespace vantor
