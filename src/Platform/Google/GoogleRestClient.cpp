#include "GoogleRestClient.h"

#include <algorithm>

#include "BatchExchange.h"
#include "PageFollower.h"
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

void GoogleRestClient::start_single(GoogleRequest request, ResponseHandler handler,
                                    const std::shared_ptr<GoogleTicket>& ticket, bool retry) {
    auto exchange = std::make_shared<SingleExchange>(shared_from_this(), std::move(request), std::move(handler), ticket, retry);
    exchange->attempt();
}

std::shared_ptr<GoogleTicket> GoogleRestClient::execute(GoogleRequest request, ResponseHandler handler, CallOptions options) {
    auto ticket = std::make_shared<GoogleTicket>();
    start_single(std::move(request), std::move(handler), ticket, options.retry);
    return ticket;
}

std::shared_ptr<GoogleTicket> GoogleRestClient::execute_batch(std::vector<GoogleRequest> calls, BatchHandler handler,
                                                              std::vector<std::string> request_ids, CallOptions options) {
    auto ticket = std::make_shared<GoogleTicket>();
    auto exchange = std::make_shared<BatchExchange>(shared_from_this(), std::move(calls), std::move(request_ids),
                                                    std::move(handler), ticket, options.retry);
    exchange->start();
    return ticket;
}

std::shared_ptr<GoogleTicket> GoogleRestClient::execute_all_pages(GoogleRequest request, ResponseHandler handler,
                                                                  CallOptions options, int max_pages) {
    auto ticket = std::make_shared<GoogleTicket>();
    auto follower = std::make_shared<PageFollower>(shared_from_this(), std::move(request), std::move(handler), ticket,
                                                   options.retry, std::max(1, max_pages));
    follower->next_page();
    return ticket;
}

}  // namespace vantor
