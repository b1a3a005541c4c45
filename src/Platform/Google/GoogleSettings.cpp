#include "GoogleSettings.h"

#include <mutex>
#include <optional>
#include <utility>

#ifndef VANTOR_GOOGLE_CLIENT_ID
#define VANTOR_GOOGLE_CLIENT_ID ""
#endif
#ifndef VANTOR_GOOGLE_CLIENT_SECRET
#define VANTOR_GOOGLE_CLIENT_SECRET ""
#endif

namespace vantor {

namespace {
std::mutex& current_mutex() {
    static std::mutex mutex;
    return mutex;
}
std::optional<GoogleSettings>& current_slot() {
    static std::optional<GoogleSettings> slot;
    return slot;
}

}  // namespace

GoogleSettings GoogleSettings::defaults() {
    GoogleSettings settings;
    settings.client_id = VANTOR_GOOGLE_CLIENT_ID;
    settings.client_secret = VANTOR_GOOGLE_CLIENT_SECRET;
    return settings;
}

GoogleSettings GoogleSettings::current() {
    std::lock_guard lock(current_mutex());
    const auto& slot = current_slot();
    return slot ? *slot : defaults();
}

void GoogleSettings::set_current(GoogleSettings settings) {
    std::lock_guard lock(current_mutex());
    current_slot() = std::move(settings);
}

void GoogleSettings::reset_current() {
    std::lock_guard lock(current_mutex());
    current_slot().reset();
}

}  // namespace vantor
