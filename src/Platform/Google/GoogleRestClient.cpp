/*
 * Starts REST calls for one account and hands back a GoogleTicket for each. A single call runs in
 * a SingleExchange, a batch in a BatchExchange and a paged list in a PageFollower; each is given a
 * shared pointer to the client, the caller's handler and the ticket. Clients with the same
 * non-empty zguid share one QuotaPacer, so their calls are paced together.
 */
#include "GoogleRestClient.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "BatchExchange.h"
#include "GmailQuota.h"
#include "PageFollower.h"
#include "SingleExchange.h"
#include "Platform/Foundation/SharedObjects.h"

namespace vantor {

namespace {
// The pacers of the accounts that have a client, kept by the services.
struct AccountPacers {
    // Guards the map below; account_pacer holds it for the whole lookup, so two clients made at
    // once cannot create two pacers for one account.
    std::mutex mutex;
    // Keyed by zguid. The weak pointers do not keep a pacer alive; the clients do.
    std::map<std::string, std::weak_ptr<QuotaPacer>> pacers;
};

// One pacer per account, so that every client of the account draws on the same quota.
std::shared_ptr<QuotaPacer> account_pacer(const std::string& zguid) {
    // Without an account id there is nothing to share by, so the client gets a pacer of its own.
    if (zguid.empty()) return QuotaPacer::make(gmail_quota::units_per_second);
    auto& all = shared_object<AccountPacers>();
    std::lock_guard lock(all.mutex);
    auto& pacers = all.pacers;
    // Drops accounts whose last pacer owner is gone, which keeps the map from growing.
    std::erase_if(pacers, [](const auto& entry) { return entry.second.expired(); });
    auto& slot = pacers[zguid];
    auto pacer = slot.lock();
    // The slot is new or its pacer has died. The local shared pointer keeps the new one alive
    // until the caller has it.
    if (!pacer) slot = pacer = QuotaPacer::make(gmail_quota::units_per_second);
    return pacer;
}
}  // namespace

std::shared_ptr<GoogleRestClient> GoogleRestClient::make(std::shared_ptr<AccountAuthorizer> authorizer, std::string base_url,
                                                         std::string batch_url, RetryPolicy retry) {
    // The client must be owned by a shared_ptr, because the calls below use shared_from_this.
    return std::make_shared<GoogleRestClient>(Private{}, std::move(authorizer), std::move(base_url), std::move(batch_url),
                                              retry);
}

// The pacer is chosen from the member authorizer_, as the parameter has been moved from;
// authorizer_ must thus be declared before pacer_. A null authorizer gives an empty id and so an
// unshared pacer.
GoogleRestClient::GoogleRestClient(Private, std::shared_ptr<AccountAuthorizer> authorizer, std::string base_url,
                                   std::string batch_url, RetryPolicy retry)
    : authorizer_(std::move(authorizer)), base_url_(std::move(base_url)), batch_url_(std::move(batch_url)), retry_(retry),
      pacer_(account_pacer(authorizer_ ? authorizer_->zguid() : std::string())) {}

// Takes the ticket from outside, so a caller that already has one can run a call under it.
void GoogleRestClient::start_single(GoogleRequest request, ResponseHandler handler,
                                    const std::shared_ptr<GoogleTicket>& ticket, CallOptions options) {
    auto exchange = std::make_shared<SingleExchange>(shared_from_this(), std::move(request), std::move(handler), ticket, options);
    exchange->attempt();
}

std::shared_ptr<GoogleTicket> GoogleRestClient::execute(GoogleRequest request, ResponseHandler handler, CallOptions options) {
    auto ticket = std::make_shared<GoogleTicket>();
    start_single(std::move(request), std::move(handler), ticket, options);
    return ticket;
}

std::shared_ptr<GoogleTicket> GoogleRestClient::execute_batch(std::vector<GoogleRequest> calls, BatchHandler handler,
                                                              std::vector<std::string> request_ids, CallOptions options) {
    // Made before the start, so the exchange has the ticket from its first step.
    auto ticket = std::make_shared<GoogleTicket>();
    auto exchange = std::make_shared<BatchExchange>(shared_from_this(), std::move(calls), std::move(request_ids),
                                                    std::move(handler), ticket, options.retry);
    exchange->start();
    return ticket;
}

std::shared_ptr<GoogleTicket> GoogleRestClient::execute_all_pages(GoogleRequest request, ResponseHandler handler,
                                                                  CallOptions options, int max_pages) {
    auto ticket = std::make_shared<GoogleTicket>();
    // A page limit of 0 or less is raised to 1, so at least the first page is asked for.
    auto follower = std::make_shared<PageFollower>(shared_from_this(), std::move(request), std::move(handler), ticket,
                                                   options.retry, std::max(1, max_pages));
    follower->next_page();
    return ticket;
}

}  // namespace vantor
