#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "CVTGoogleServiceFetcher.h"
#include "Core/Utilities/CVTTSDictionary.h"
#include "Platform/Google/AccountAuthorizer.h"

namespace vantor {

// The process-wide service caches "gmail_service" and "calendar_service", keyed by the account's zguid, and
// the one authorizer of each account that both share. An account's entries go when it is removed or signs in
// again (evict), so no request keeps using a session that was replaced.
class CVTGoogleServiceCache {
public:
    using Dictionary = CVTTSDictionary<std::string, std::shared_ptr<CVTGoogleServiceFetcher>>;

    static CVTGoogleServiceCache& shared();

    // Created on first use.
    std::shared_ptr<Dictionary> dictionary(query_service_mode mode);

    // The account's authorizer: the one already made, or one read from the token store (which also receives
    // its refreshed tokens). No stored authorization is missing_token_data of data_error.
    std::expected<std::shared_ptr<AccountAuthorizer>, CVTError> authorizer(const std::string& zguid);

    // Forgets the account's services and authorizer. Requests already running finish with what they hold.
    void evict(const std::string& zguid);

private:
    std::mutex mutex_;
    std::shared_ptr<Dictionary> gmail_;
    std::shared_ptr<Dictionary> calendar_;
    std::map<std::string, std::shared_ptr<AccountAuthorizer>> authorizers_;
};

}  // namespace vantor
