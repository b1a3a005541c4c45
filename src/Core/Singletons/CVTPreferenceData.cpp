#include "CVTPreferenceData.h"

#include "Core/Singletons/Log.h"
#include "Platform/Foundation/SharedObjects.h"

namespace vantor {

CVTPreferenceData& CVTPreferenceData::shared() {
    return shared_object<CVTPreferenceData>();
}

const std::map<std::string, PreferenceValue>& CVTPreferenceData::defaults() {
    static const std::map<std::string, PreferenceValue> values = {
        {"pref_notification_sound", 1LL},
        {"pref_open_link_in_bg", 0LL},
        {"pref_send_and_archive", 0LL},
        {"pref_auto_load_remote_images", 1LL},
    };
    return values;
}

void CVTPreferenceData::load(const std::optional<std::filesystem::path>& folder) {
    std::lock_guard lock(mutex_);
    if (!folder) {
        log_warn("preference missing path");
        return;
    }
    file_ = *folder / "preference.plist";
    // Nothing writes the file yet: the defaults are the values.
    for (const auto& [key, value] : defaults()) values_.try_emplace(key, value);
}

std::optional<PreferenceValue> CVTPreferenceData::get_value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    if (auto it = values_.find(key); it != values_.end()) return it->second;
    return std::nullopt;
}

void CVTPreferenceData::set_value(const std::string& key, PreferenceValue value) {
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
}

void CVTPreferenceData::remove_value(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (auto it = defaults().find(key); it != defaults().end() && file_) values_[key] = it->second;
    else values_.erase(key);
}

std::optional<std::filesystem::path> CVTPreferenceData::file() const {
    std::lock_guard lock(mutex_);
    return file_;
}

}  // namespace vantor
