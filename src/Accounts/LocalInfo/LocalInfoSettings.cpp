/*
 * Loads the hosts and keys for the IP look-ups and the newsletter, and keeps one process-wide copy
 * in a shared holder. load() starts from the defaults in the struct, overlays the file's group,
 * normalises the function's base address and then checks the hosts. current() returns a copy, so a
 * caller that needs matching values should take it once and read from that.
 */
#include "LocalInfoSettings.h"

#include "Platform/Google/UrlCoding.h"
#include "Core/Config/ServicesSettingsFile.h"
#include "Core/Config/ServicesSettingsHolder.h"
#include "Platform/Foundation/SharedObjects.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {

constexpr const char* kGroup = "local_info";

ServicesSettingsHolder<LocalInfoSettings>& holder() {
    return shared_object<ServicesSettingsHolder<LocalInfoSettings>>(
        [] { return std::make_shared<ServicesSettingsHolder<LocalInfoSettings>>("local_info_settings"); });
}

}  // namespace

std::expected<LocalInfoSettings, CVTError> LocalInfoSettings::load(const std::filesystem::path& services_file) {
    LocalInfoSettings settings;
    auto file = ServicesSettingsFile::load(services_file);
    // Fails before a key is read, so the caller gets an error and no half-filled settings.
    if (!file) return std::unexpected(file.error());
    auto read_key = [&](const char* key, std::string& field) { file->read(kGroup, key, field); };
    read_key("dyn_ip_url", settings.dyn_ip_url);
    read_key("my_ip_url", settings.my_ip_url);
    read_key("geolocation_url", settings.geolocation_url);
    read_key("geolocation_api_key", settings.geolocation_api_key);
    read_key("newsletter_function_url", settings.newsletter_function_url);
    read_key("mailing_list_id", settings.mailing_list_id);
    read_key("mailing_list_api_key", settings.mailing_list_api_key);
    read_key("function_access_header", settings.function_access_header);
    read_key("function_credential", settings.function_credential);
    read_key("function_success_word", settings.function_success_word);

    // newsletter_url() adds its own slash: a base ending in "/fn//" is cut to "/fn" and gives
    // "/fn/nl1". A value of slashes alone becomes empty, which make_request() treats as not
    // configured.
    while (!settings.newsletter_function_url.empty() && settings.newsletter_function_url.back() == '/') {
        settings.newsletter_function_url.pop_back();
    }
    // The array points into `settings`, so the check sees the trimmed address. The first bad host
    // ends the load, and its key is named in the error.
    const std::pair<const char*, const std::string*> urls[] = {
        {"dyn_ip_url", &settings.dyn_ip_url},
        {"my_ip_url", &settings.my_ip_url},
        {"geolocation_url", &settings.geolocation_url},
        {"newsletter_function_url", &settings.newsletter_function_url}};
    for (const auto& [key, value] : urls) {
        // The machine's address and the user's mail travel to these hosts: TLS only, loopback for tests.
        if (!value->empty() && !is_acceptable_service_url(*value)) {
            return std::unexpected(ServicesSettingsFile::error(format_text("%s is not an https URL", key)));
        }
    }
    return settings;
}

LocalInfoSettings LocalInfoSettings::current() { return holder().current(); }

// The URL checks of load() are not run here; the requests check their URL again before use.
void LocalInfoSettings::set_current(LocalInfoSettings settings) { holder().set(std::move(settings)); }

void LocalInfoSettings::reset_current() { holder().reset(); }

}  // namespace vantor
