/*
 * Holds one process-wide GoogleSettings value behind a mutex. Readers get a copy of the stored
 * value, or freshly built defaults while the slot is empty, so nothing has to be set before the
 * first read.
 */
#include "GoogleSettings.h"

#include <mutex>
#include <optional>
#include <utility>

#include "Platform/Foundation/SharedObjects.h"

#ifndef VANTOR_GOOGLE_CLIENT_ID
#define VANTOR_GOOGLE_CLIENT_ID ""
#endif
#ifndef VANTOR_GOOGLE_CLIENT_SECRET
#define VANTOR_GOOGLE_CLIENT_SECRET ""
#endif

namespace vantor {

namespace {
// The settings of the current services; the defaults until someone sets them.
struct CurrentSettings {
    std::mutex mutex;
    // Empty means nobody has set anything, which differs from a stored value that happens to equal
    // the defaults.
    std::optional<GoogleSettings> slot;
};
CurrentSettings& current_settings() { return shared_object<CurrentSettings>(); }
}  // namespace

GoogleSettings GoogleSettings::defaults() {
    GoogleSettings settings;
    settings.client_id = VANTOR_GOOGLE_CLIENT_ID;
    settings.client_secret = VANTOR_GOOGLE_CLIENT_SECRET;
    return settings;
}

GoogleSettings GoogleSettings::current() {
    auto& current = current_settings();
    std::lock_guard lock(current.mutex);
    // The copy is made under the lock, so a later set_current() does not change settings a caller
    // already holds.
    return current.slot ? *current.slot : defaults();
}

void GoogleSettings::set_current(GoogleSettings settings) {
    auto& current = current_settings();
    std::lock_guard lock(current.mutex);
    current.slot = std::move(settings);
}

void GoogleSettings::reset_current() {
    auto& current = current_settings();
    std::lock_guard lock(current.mutex);
    current.slot.reset();
}

}  // namespace vantor
