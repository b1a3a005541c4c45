#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "GoogleRestClient.h"

namespace vantor {

// One call through its tries: token, send, and on the reply success, one refresh after a 401, a pause and
// another try for what is worth retrying, or the failure.
struct SingleExchange : std::enable_shared_from_this<SingleExchange> {
    SingleExchange(std::shared_ptr<GoogleRestClient> client, GoogleRequest request,
                   GoogleRestClient::ResponseHandler handler, std::shared_ptr<GoogleTicket> ticket,
                   GoogleCallOptions options);

    void attempt();

private:
    void send(const std::string& token);
    void send_paced(const std::string& token, std::shared_ptr<QuotaPacer::Lease> lease);
    void on_reply(const std::string& token, std::optional<UrlBody> body, std::optional<UrlResponse> response,
                  std::optional<UrlSessionError> failure);
    void retry_or_fail(GoogleError error);
    void finish(std::expected<GoogleResponse, GoogleError> outcome);

    std::shared_ptr<GoogleRestClient> client_;
    GoogleRequest request_;
    std::string url_;
    GoogleRestClient::ResponseHandler handler_;
    std::shared_ptr<GoogleTicket> ticket_;
    GoogleCallOptions options_;
    int tries_ = 0;
    bool refreshed_ = false;
    std::atomic<bool> finished_{false};
};

}  // namespace vantor
