/*
 * Picks the calendar or the Gmail slot of an account snapshot by request mode, and reads or fills
 * it under one process-wide mutex, so calls for different snapshots also wait for each other.
 */
#include "ShadowServices.h"

#include <mutex>

namespace vantor::shadow_services {

namespace {
std::mutex& fields_mutex() {
    static std::mutex mutex;
    return mutex;
}
}  // namespace

std::string service_key(const CVTAccountShadow& shadow) { return shadow.account_zguid; }

std::shared_ptr<CVTGoogleServiceFetcher> fetcher(const CVTAccountShadow& shadow, query_service_mode mode) {
    // The shared_ptr is copied out before the lock ends, so the caller keeps its fetcher even if
    // keep_fetcher() replaces the field.
    std::lock_guard lock(fields_mutex());
    return mode == query_service_mode::service_calendar ? shadow.calendar_service_fetcher : shadow.gmail_service_fetcher;
}

void keep_fetcher(CVTAccountShadow& shadow, query_service_mode mode, std::shared_ptr<CVTGoogleServiceFetcher> fetcher) {
    std::lock_guard lock(fields_mutex());
    auto& field = mode == query_service_mode::service_calendar ? shadow.calendar_service_fetcher : shadow.gmail_service_fetcher;
    field = std::move(fetcher);
}

}  // namespace vantor::shadow_services
