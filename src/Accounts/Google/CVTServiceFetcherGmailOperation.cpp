#include "CVTServiceFetcherGmailOperation.h"

#include "CVTGoogleServiceCache.h"
#include "Platform/Foundation/ThreadPool.h"
#include "Platform/Google/GoogleSettings.h"

namespace vantor {

namespace {
// The services of an account for a mode, built from its stored authorization; nothing only when building
// gives nothing.
std::expected<std::shared_ptr<CVTGoogleServiceFetcher>, CVTError> build_fetcher(const std::string& key,
                                                                               vantor::query_service_mode mode) {
    auto authorizer = CVTGoogleServiceCache::shared().authorizer(key);
    if (!authorizer) return std::unexpected(authorizer.error());
    return CVTGoogleServiceFetcher::make(*authorizer, mode, GoogleSettings::current());
}
}  // namespace

vantor::query_service_mode GoogleServiceOperation::query_service_mode() const {
    return vantor::query_service_mode::service_gmail;
}

void CVTServiceFetcherGmailOperation::run_with_fetcher(const std::shared_ptr<CVTGoogleServiceFetcher>& fetcher) {
    finish_result(fetcher);
}

void GoogleServiceOperation::run_with_fetcher_catching(const std::shared_ptr<CVTGoogleServiceFetcher>& fetcher) {
    if (is_cancelled() || is_finished()) return;
    try {
        run_with_fetcher(fetcher);
    } catch (...) {
        finish(std::nullopt, error_from_exception(std::current_exception()));
    }
}

void GoogleServiceOperation::execute() {
    if (!account_shadow) throw CVTError(data_error::missing_account);
    auto mode = query_service_mode();
    service_mode = mode;

    auto self = std::static_pointer_cast<GoogleServiceOperation>(shared_self());
    // An alias uses its owning account's services.
    std::string key = account_shadow->account_zguid;
    // Look-up and insertion in one block: two requests of an account that start together build one set.
    CVTGoogleServiceCache::shared().dictionary(mode)->perform([self, mode, key](auto* entries) {
        if (!entries) return self->finish_error(CVTError(gmail_error::missing_service));
        std::shared_ptr<CVTGoogleServiceFetcher> fetcher;
        if (auto it = entries->find(key); it != entries->end()) {
            fetcher = it->second;
        } else {
            auto built = build_fetcher(key, mode);
            if (!built) return self->finish_error(built.error());
            if (!*built) return self->finish_error(CVTError(gmail_error::missing_service));
            fetcher = *built;
            (*entries)[key] = fetcher;
        }
        dispatch_global([self, fetcher] { self->run_with_fetcher_catching(fetcher); });
    });
}

}  // namespace vantor
