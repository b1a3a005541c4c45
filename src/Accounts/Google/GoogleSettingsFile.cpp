/*
 * Builds the Google settings in layers: defaults first, then the values of the services file, then
 * clean-up and checks of the result. load_google_settings gives either a complete, checked set or
 * an error, so callers do not see a half-applied file. configured_google_settings turns that error
 * into a warning and the defaults.
 */
#include "GoogleSettingsFile.h"

#include <string>
#include <utility>

#include "Core/Config/CVTConfig.h"
#include "Core/Singletons/Log.h"
#include "Platform/Google/UrlCoding.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

std::expected<GoogleSettings, CVTError> load_google_settings(const std::filesystem::path& services_file) {
    // Reading writes over these fields in place, so a key the file does not set keeps its default.
    GoogleSettings settings = GoogleSettings::defaults();
    auto file = ServicesSettingsFile::load(services_file);
    if (!file) return std::unexpected(file.error());
    auto read_key = [&](const char* key, std::string& field) { file->read("google", key, field); };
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
    // The empty test must come first, as front() needs a character. With the trailing slashes of
    // the base removed above, a path such as "/batch" joins it with exactly one slash.
    if (settings.gmail_batch_path.empty() || settings.gmail_batch_path.front() != '/') {
        return std::unexpected(ServicesSettingsFile::error(_("gmail_batch_path must start with \"/\"")));
    }
    // The pointers refer to the fields after trimming, so the values checked are the ones
    // returned. A new URL setting needs an entry here as well as a read_key call, or it goes
    // unchecked.
    const std::pair<const char*, const std::string*> urls[] = {
        {"gmail_base_url", &settings.gmail_base_url},     {"authorization_url", &settings.authorization_url},
        {"token_url", &settings.token_url},               {"revocation_url", &settings.revocation_url},
        {"userinfo_url", &settings.userinfo_url},         {"calendar_base_url", &settings.calendar_base_url}};
    for (const auto& [key, value] : urls) {
        // Tokens travel to these hosts: only TLS, or loopback for tests and the demo.
        if (!is_acceptable_service_url(*value)) {
            // The first bad URL ends the load. The message names the key and leaves out the value.
            return std::unexpected(ServicesSettingsFile::error(format_text("%s is not an https URL", key)));
        }
    }
    return settings;
}

GoogleSettings configured_google_settings() {
    const auto& pref_path = CVTConfig::shared().pref_path;
    if (!pref_path) return GoogleSettings::defaults();
    auto loaded = load_google_settings(std::filesystem::path(*pref_path) / services_settings_file_name);
    if (loaded) return std::move(*loaded);
    // One invalid entry costs all the overrides: with a bad token_url, a client_id from the same
    // file is dropped as well.
    log_warn("google_settings " + loaded.error().text());
    return GoogleSettings::defaults();
}

}  // namespace vantor
