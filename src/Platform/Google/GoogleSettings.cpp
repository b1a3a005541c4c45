#include "GoogleSettings.h"

#include <glib.h>

#include <mutex>
#include <utility>

#include "Core/Config/CVTConfig.h"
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

CVTError settings_error(const std::string& text) {
    return CVTError::platform(error_domain::file, 0, "services settings: " + text);
}

// Reads one string key into the field when the group has it.
void read_key(GKeyFile* file, const char* key, std::string& field) {
    GError* error = nullptr;
    gchar* value = g_key_file_get_string(file, kGroup, key, &error);
    if (error) {
        g_error_free(error);
        return;
    }
    std::string text = value ? value : "";
    g_free(value);
    // Surrounding blanks are never part of a host or an identifier.
    auto first = text.find_first_not_of(" \t");
    auto last = text.find_last_not_of(" \t");
    field = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}
}  // namespace

bool is_acceptable_service_url(const std::string& url) {
    auto parts = split_url(url);
    if (!parts) return false;
    if (parts->scheme == "https") return true;
    return parts->scheme == "http" && is_loopback_host(parts->host);
}

GoogleSettings GoogleSettings::defaults() {
    GoogleSettings settings;
    settings.client_id = VANTOR_GOOGLE_CLIENT_ID;
    settings.client_secret = VANTOR_GOOGLE_CLIENT_SECRET;
    return settings;
}

std::expected<GoogleSettings, CVTError> GoogleSettings::load(const std::filesystem::path& services_file) {
    GoogleSettings settings = defaults();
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
    read_key(file, "gmail_base_url", settings.gmail_base_url);
    read_key(file, "gmail_batch_path", settings.gmail_batch_path);
    read_key(file, "authorization_url", settings.authorization_url);
    read_key(file, "token_url", settings.token_url);
    read_key(file, "revocation_url", settings.revocation_url);
    read_key(file, "userinfo_url", settings.userinfo_url);
    read_key(file, "calendar_base_url", settings.calendar_base_url);
    read_key(file, "client_id", settings.client_id);
    read_key(file, "client_secret", settings.client_secret);
    g_key_file_free(file);

    // Base URLs are joined with paths that start with "/".
    for (std::string* base : {&settings.gmail_base_url, &settings.calendar_base_url}) {
        while (!base->empty() && base->back() == '/') base->pop_back();
    }
    if (settings.gmail_batch_path.empty() || settings.gmail_batch_path.front() != '/') {
        return std::unexpected(settings_error("gmail_batch_path must start with \"/\""));
    }
    const std::pair<const char*, const std::string*> urls[] = {
        {"gmail_base_url", &settings.gmail_base_url},     {"authorization_url", &settings.authorization_url},
        {"token_url", &settings.token_url},               {"revocation_url", &settings.revocation_url},
        {"userinfo_url", &settings.userinfo_url},         {"calendar_base_url", &settings.calendar_base_url}};
    for (const auto& [key, value] : urls) {
        // Tokens travel to these hosts: only TLS, or loopback for tests and the demo.
        if (!is_acceptable_service_url(*value)) {
            return std::unexpected(settings_error(std::string(key) + " is not an https URL"));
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
