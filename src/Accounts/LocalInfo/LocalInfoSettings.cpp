#include "LocalInfoSettings.h"

#include <glib.h>

#include <mutex>
#include <optional>

#include "Accounts/Network/ServiceUrl.h"
#include "Core/Config/CVTConfig.h"
#include "Core/Singletons/Log.h"

namespace vantor {

namespace {
constexpr const char* kGroup = "local_info";
constexpr const char* kServicesFile = "services.ini";

std::mutex& current_mutex() {
    static std::mutex mutex;
    return mutex;
}
std::optional<LocalInfoSettings>& current_slot() {
    static std::optional<LocalInfoSettings> slot;
    return slot;
}

CVTError settings_error(const std::string& text) {
    return CVTError::platform(error_domain::file, 0, "services settings: " + text);
}

void read_key(GKeyFile* file, const char* key, std::string& field) {
    GError* error = nullptr;
    gchar* value = g_key_file_get_string(file, kGroup, key, &error);
    if (error) {
        g_error_free(error);
        return;
    }
    std::string text = value ? value : "";
    g_free(value);
    auto first = text.find_first_not_of(" \t");
    auto last = text.find_last_not_of(" \t");
    field = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}
}  // namespace

std::expected<LocalInfoSettings, CVTError> LocalInfoSettings::load(const std::filesystem::path& services_file) {
    LocalInfoSettings settings;
    std::error_code exists_error;
    if (!std::filesystem::exists(services_file, exists_error)) return settings;

    GKeyFile* file = g_key_file_new();
    GError* error = nullptr;
    if (!g_key_file_load_from_file(file, services_file.c_str(), G_KEY_FILE_NONE, &error)) {
        std::string text = error ? error->message : "cannot be read";
        if (error) g_error_free(error);
        g_key_file_free(file);
        return std::unexpected(settings_error(text));
    }
    read_key(file, "dyn_ip_url", settings.dyn_ip_url);
    read_key(file, "my_ip_url", settings.my_ip_url);
    read_key(file, "geolocation_url", settings.geolocation_url);
    read_key(file, "geolocation_api_key", settings.geolocation_api_key);
    read_key(file, "newsletter_function_url", settings.newsletter_function_url);
    read_key(file, "mailing_list_id", settings.mailing_list_id);
    read_key(file, "mailing_list_api_key", settings.mailing_list_api_key);
    read_key(file, "function_access_header", settings.function_access_header);
    read_key(file, "function_credential", settings.function_credential);
    read_key(file, "function_success_word", settings.function_success_word);
    g_key_file_free(file);

    while (!settings.newsletter_function_url.empty() && settings.newsletter_function_url.back() == '/') {
        settings.newsletter_function_url.pop_back();
    }
    const std::pair<const char*, const std::string*> urls[] = {
        {"dyn_ip_url", &settings.dyn_ip_url},
        {"my_ip_url", &settings.my_ip_url},
        {"geolocation_url", &settings.geolocation_url},
        {"newsletter_function_url", &settings.newsletter_function_url}};
    for (const auto& [key, value] : urls) {
        // The machine's address and the user's mail travel to these hosts: TLS only, loopback for tests.
        if (!value->empty() && !is_https_or_loopback(*value)) {
            return std::unexpected(settings_error(std::string(key) + " is not an https URL"));
        }
    }
    return settings;
}

LocalInfoSettings LocalInfoSettings::current() {
    std::lock_guard lock(current_mutex());
    auto& slot = current_slot();
    if (!slot) {
        const auto& pref_path = CVTConfig::shared().pref_path;
        slot = LocalInfoSettings();
        if (pref_path) {
            auto loaded = load(std::filesystem::path(*pref_path) / kServicesFile);
            if (loaded) {
                slot = std::move(*loaded);
            } else {
                log_warn("local_info_settings " + loaded.error().text());
            }
        }
    }
    return *slot;
}

void LocalInfoSettings::set_current(LocalInfoSettings settings) {
    std::lock_guard lock(current_mutex());
    current_slot() = std::move(settings);
}

void LocalInfoSettings::reset_current() {
    std::lock_guard lock(current_mutex());
    current_slot().reset();
}

}  // namespace vantor
