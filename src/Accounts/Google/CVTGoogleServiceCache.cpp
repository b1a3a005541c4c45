/*
 * Keeps the per-account Google service objects and authorizers for the whole process. One mutex
 * guards the two dictionary pointers and the authorizer map, while the entries inside a dictionary
 * are reached through its own perform. Both are made on demand, and evict drops an account from
 * all three places.
 */
#include "CVTGoogleServiceCache.h"

#include "Platform/Foundation/TokenStore.h"
#include "Core/Singletons/Log.h"
#include "Platform/Foundation/SharedObjects.h"

namespace vantor {

CVTGoogleServiceCache& CVTGoogleServiceCache::shared() {
    return shared_object<CVTGoogleServiceCache>();
}

std::shared_ptr<CVTGoogleServiceCache::Dictionary> CVTGoogleServiceCache::dictionary(query_service_mode mode) {
    std::lock_guard lock(mutex_);
    auto& slot = mode == query_service_mode::service_calendar ? calendar_ : gmail_;
    if (!slot) slot = Dictionary::make(mode == query_service_mode::service_calendar ? "calendar_service" : "gmail_service");
    return slot;
}

std::expected<std::shared_ptr<AccountAuthorizer>, CVTError> CVTGoogleServiceCache::authorizer(const std::string& zguid) {
    if (zguid.empty()) return std::unexpected(CVTError(data_error::missing_zguid));
    // Held during the load as well, so two requests arriving together cannot make two authorizers
    // for one account. A failed load is not remembered: the next call reads the store again.
    std::lock_guard lock(mutex_);
    if (auto it = authorizers_.find(zguid); it != authorizers_.end()) return it->second;
    // Read from the store, not from a snapshot: a snapshot made before a new sign-in holds the old session.
    auto made = AccountAuthorizer::load(zguid, std::make_shared<OAuthClient>(GoogleSettings::current()),
                                        TokenStore::shared());
    if (!made) return std::unexpected(made.error());
    authorizers_.emplace(zguid, *made);
    return *made;
}

// The dictionary pointers are copied under the lock and used after it is released, so the cache's
// mutex is not held while a dictionary does its work. A dictionary not made yet is skipped.
void CVTGoogleServiceCache::evict(const std::string& zguid) {
    std::shared_ptr<Dictionary> gmail;
    std::shared_ptr<Dictionary> calendar;
    {
        std::lock_guard lock(mutex_);
        authorizers_.erase(zguid);
        gmail = gmail_;
        calendar = calendar_;
    }
    for (const auto& dictionary : {gmail, calendar}) {
        if (!dictionary) continue;
        dictionary->perform([zguid](Dictionary::Dictionary* entries) {
            if (entries) entries->erase(zguid);
        });
    }
    log_info("google_services_evicted " + zguid);
}

}  // namespace vantor
