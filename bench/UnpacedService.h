#pragma once
// An account's Gmail services without the client's quota pacing, for benchmark rounds that measure our own
// code rather than the pacer; and the way back to the services every account gets.
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "Accounts/Google/CVTGoogleServiceCache.h"
#include "Platform/Google/GoogleSettings.h"
#include "Platform/Google/QuotaPacer.h"

namespace bench {

// Runs change on the process's Gmail service cache and waits until it has.
template <class Change>
void change_gmail_services(Change change) {
    using namespace vantor;
    std::promise<void> changed;
    CVTGoogleServiceCache::shared().dictionary(query_service_mode::service_gmail)->perform([&](auto* entries) {
        if (entries) change(*entries);
        changed.set_value();
    });
    changed.get_future().wait();
}

// Puts the account's Gmail services, drawing on a pacer without limit, in the process's service cache before
// its next request: every request of the account then goes as soon as our code sends it.
inline void serve_unpaced(const std::string& zguid) {
    using namespace vantor;
    auto authorizer = CVTGoogleServiceCache::shared().authorizer(zguid);
    ASSERT_TRUE(authorizer) << authorizer.error().text();
    auto fetcher = CVTGoogleServiceFetcher::make(*authorizer, query_service_mode::service_gmail, GoogleSettings::current());
    auto unlimited = QuotaPacer::make(1'000'000'000);
    fetcher->service->use_quota_pacer(unlimited);
    fetcher->fetcher_service->use_quota_pacer(unlimited);
    change_gmail_services([&](auto& entries) { entries[zguid] = fetcher; });
}

// Drops the account's services from the cache: its next request makes them afresh, paced as in the client.
inline void serve_paced(const std::string& zguid) {
    change_gmail_services([&](auto& entries) { entries.erase(zguid); });
}

}  // namespace bench
