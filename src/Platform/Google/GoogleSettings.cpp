#include "GoogleSettings.h"

#include <mutex>
#include <utility>

#include "Core/Config/CVTConfig.h"
#include "Core/Config/ServicesSettingsFile.h"
#include "Core/Singletons/Log.h"
#include "UrlCoding.h"

#ifndef VANTOR_GOOGLE_CLIENT_ID
#define VANTOR_GOOGLE_CLIENT_ID ""
#endif
#ifndef VANTOR_GOOGLE_CLIENT_SECRET
#define VANTOR_GOOGLE_CLIENT_SECRET ""
#endif

namespace vantor {

namespace {
constexpr const char* kGroup = "google";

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

std::expected<GoogleSettings, CVTError> GoogleSettings::load(const std::filesystem::path& services_file) {
    GoogleSettings settings = defaults();
    auto file = ServicesSettingsFile::load(services_file);
    if (!file) return std::unexpected(file.error());
    auto read_key = [&](const char* key, std::string& field) { file->read(kGroup, key, field); };
    read_key("gmail_base_url", settings.gmail_base_url);
    read_key("gmail_batch_path", settings.gmail_batch_path);
    read_key("authorization_url", settings.authorization_url);
    read_key("token_url", settings.token_url);
    read_key("revocation_url", settings.revocation_url);
    read_key("userinfo_url", settings.userinfo_url);
    read_key("calendar_base_url", settings.calendar_base_url);
    read_key("client_id", settings.client_id);
    read_key("client_secret", settings.client_secret);

    // Base URLs are joined with paths that start with "/".
    for (std::string* base : {&settings.gmail_base_url, &settings.calendar_base_url}) {
        while (!base->empty() && base->back() == '/') base->pop_back();
    }
    if (settings.gmail_batch_path.empty() || settings.gmail_batch_path.front() != '/') {
        return std::unexpected(ServicesSettingsFile::error("gmail_batch_path must start with \"/\""));
    }
    const std::pair<const char*, const std::string*> urls[] = {
        {"gmail_base_url", &settings.gmail_base_url},     {"authorization_url", &settings.authorization_url},
        {"token_url", &settings.token_url},               {"revocation_url", &settings.revocation_url},
        {"userinfo_url", &settings.userinfo_url},         {"calendar_base_url", &settings.calendar_base_url}};
    for (const auto& [key, value] : urls) {
        // Tokens travel to these hosts: only TLS, or loopback for tests and the demo.
        if (!is_acceptable_service_url(*value)) {
            return std::unexpected(ServicesSettingsFile::error(std::string(key) + " is not an https URL"));
        }
    }
    return settings;
}

GoogleSettings GoogleSettings::current() {
    std::lock_guard lock(current_mutex());
    auto& slot = current_slot();
    if (slot) return *slot;
    const auto& pref_path = CVTConfig::shared().pref_path;
    // Before the configuration has its folders there is no file to read yet: do not keep the defaults.
    if (!pref_path) return defaults();
    auto loaded = load(std::filesystem::path(*pref_path) / services_settings_file_name);
    if (loaded) {
        slot = std::move(*loaded);
    } else {
        log_warn("google_settings " + loaded.error().text());
        slot = defaults();
    }
    return *slot;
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
