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
    std::promise<void> put;
    CVTGoogleServiceCache::shared().dictionary(query_service_mode::service_gmail)->perform([&](auto* entries) {
        if (entries) (*entries)[zguid] = fetcher;
        put.set_value();
    });
    put.get_future().wait();
}

// Drops the account's services from the cache: its next request makes them afresh, paced as in the client.
inline void serve_paced(const std::string& zguid) {
    using namespace vantor;
    std::promise<void> dropped;
    CVTGoogleServiceCache::shared().dictionary(query_service_mode::service_gmail)->perform([&](auto* entries) {
        if (entries) entries->erase(zguid);
        dropped.set_value();
    });
    dropped.get_future().wait();
}

}  // namespace bench
