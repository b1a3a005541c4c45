#pragma once
#include <atomic>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GoogleRestClient.h"

namespace vantor {

// One batch through its rounds. Each round sends the calls still open in requests of at most 100 calls, one
// request after the other; a call answered with success or a final failure is settled; calls that were rate
// limited, hit a server error, or were in a request that failed as a whole (when they can be repeated) are
// sent again in the next round after a backoff. A 401 refreshes the token once. When the rounds are used up,
// what is still open becomes a failure with its last error. A request costs the sum of its calls' quota units
// and holds no more than the account's quota allows at once, so the pacer can always let it through.
struct BatchExchange : std::enable_shared_from_this<BatchExchange> {
    BatchExchange(std::shared_ptr<GoogleRestClient> client, std::vector<GoogleRequest> calls,
                  std::vector<std::string> request_ids, GoogleRestClient::BatchHandler handler,
                  std::shared_ptr<GoogleTicket> ticket, bool retry);

    void start();

private:
    struct Open {
        std::optional<GoogleError> last_error;  // why it is still open
        bool whole_request_failure = false;     // the last error was the request's, not the call's own
    };

    void begin_round();
    void next_request();
    void send_request(std::vector<std::size_t> calls, const std::string& token, std::shared_ptr<QuotaPacer::Lease> lease);
    void on_reply(std::vector<std::size_t> calls, const std::string& token, std::optional<UrlBody> body,
                  std::optional<UrlResponse> response, std::optional<UrlSessionError> failure);
    void settle_parts(const std::vector<std::size_t>& calls, long status, const HttpHeaders& headers, const std::string& body);
    void request_failed(const std::vector<std::size_t>& calls, GoogleError error);
    void end_round();
    void complete();
    void succeed(std::size_t index, BatchReply value);
    void fail(std::size_t index, GoogleError error, bool whole_request);
    void keep_open(std::size_t index, GoogleError error, bool whole_request);
    void finish(std::expected<BatchResult, GoogleError> outcome);

    std::shared_ptr<GoogleRestClient> client_;
    std::vector<GoogleRequest> calls_;
    std::vector<std::string> ids_;
    std::vector<std::string> targets_;
    std::vector<int> units_;  // each call's quota cost
    GoogleRestClient::BatchHandler handler_;
    std::shared_ptr<GoogleTicket> ticket_;
    bool retry_;

    // Touched by one step at a time: each step starts the next only when it is done.
    BatchResult result_;
    std::map<std::size_t, Open> open_;        // calls still open, by index
    std::vector<std::size_t> round_calls_;    // what this round sends
    std::size_t round_position_ = 0;
    int tries_ = 0;  // pauses taken so far
    std::set<std::size_t> whole_failures_;
    bool refreshed_ = false;
    bool needs_refresh_ = false;
    std::string last_token_;
    std::atomic<bool> finished_{false};
};

}  // namespace vantor
