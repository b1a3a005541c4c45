#pragma once
#include <memory>

#include "Platform/Google/AccountAuthorizer.h"
#include "Platform/Google/GoogleRestClient.h"
#include "Platform/Google/GoogleSettings.h"
#include "QueryServiceMode.h"

namespace vantor {

// The service objects of one account for one mode, shared by every request of that account and mode: the
// REST service (Gmail or Calendar) and a fetcher for authorised plain GETs. Both use the account's one
// authorizer, so its token refreshes are shared too.
class CVTGoogleServiceFetcher {
public:
    std::shared_ptr<GoogleRestClient> service;
    std::shared_ptr<GoogleRestClient> fetcher_service;

    static std::shared_ptr<CVTGoogleServiceFetcher> make(std::shared_ptr<AccountAuthorizer> authorizer,
                                                         query_service_mode mode, const GoogleSettings& settings);
};

}  // namespace vantor
