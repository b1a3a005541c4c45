#include "GoogleRestClient.h"

#include "BatchExchange.h"
#include "SingleExchange.h"

namespace vantor {

std::shared_ptr<GoogleRestClient> GoogleRestClient::make(std::shared_ptr<AccountAuthorizer> authorizer, std::string base_url,
                                                         std::string batch_url, RetryPolicy retry) {
    return std::make_shared<GoogleRestClient>(Private{}, std::move(authorizer), std::move(base_url), std::move(batch_url),
                                              retry);
}

GoogleRestClient::GoogleRestClient(Private, std::shared_ptr<AccountAuthorizer> authorizer, std::string base_url,
                                   std::string batch_url, RetryPolicy retry)
    : authorizer_(std::move(authorizer)), base_url_(std::move(base_url)), batch_url_(std::move(batch_url)), retry_(retry) {}

std::shared_ptr<GoogleTicket> GoogleRestClient::execute(GoogleRequest request, ResponseHandler handler) {
    auto ticket = std::make_shared<GoogleTicket>();
    auto exchange = std::make_shared<SingleExchange>(shared_from_this(), std::move(request), std::move(handler), ticket);
    exchange->attempt();
    return ticket;
}

std::shared_ptr<GoogleTicket> GoogleRestClient::execute_batch(std::vector<GoogleRequest> calls, BatchHandler handler,
                                                              std::vector<std::string> request_ids) {
    auto ticket = std::make_shared<GoogleTicket>();
    auto exchange = std::make_shared<BatchExchange>(shared_from_this(), std::move(calls), std::move(request_ids),
                                                    std::move(handler), ticket);
    exchange->start();
    return ticket;
}

}  // namespace vantor
