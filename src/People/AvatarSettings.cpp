/*
 * Reads the addresses and the credential of the avatar services from the settings file and keeps
 * one current set for the process. load either returns a complete, checked set or an error, never
 * a partly checked one. The static accessors go through a single shared holder, and current
 * returns a copy, so a caller's set does not change under it when another is put in place.
 */
#include "AvatarSettings.h"

#include "Core/Config/ServicesSettingsFile.h"
#include "Core/Config/ServicesSettingsHolder.h"
#include "Platform/Foundation/SharedObjects.h"
#include "Platform/Google/UrlCoding.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {

constexpr const char* kGroup = "avatars";

ServicesSettingsHolder<AvatarSettings>& holder() {
    return shared_object<ServicesSettingsHolder<AvatarSettings>>(
        [] { return std::make_shared<ServicesSettingsHolder<AvatarSettings>>("avatar_settings"); });
}

}  // namespace

std::expected<AvatarSettings, CVTError> AvatarSettings::load(const std::filesystem::path& services_file) {
    AvatarSettings settings;
    auto file = ServicesSettingsFile::load(services_file);
    if (!file) return std::unexpected(file.error());
    file->read(kGroup, "gravatar_url", settings.gravatar_url);
    file->read(kGroup, "storage_url", settings.storage_url);
    file->read(kGroup, "storage_auth_header", settings.storage_auth_header);
    file->read(kGroup, "storage_credential", settings.storage_credential);
    // The key is appended directly, so a base ending in "/avatar" becomes "/avatar/". An empty
    // value stays empty, because a lone slash would no longer mean that the service is off.
    if (!settings.gravatar_url.empty() && settings.gravatar_url.back() != '/') settings.gravatar_url += '/';
    for (const auto& [key, value] : {std::pair{"gravatar_url", &settings.gravatar_url},
                                     std::pair{"storage_url", &settings.storage_url}}) {
        // Senders' addresses (hashed or by domain) travel to these hosts: TLS only, loopback for tests.
        if (!value->empty() && !is_acceptable_service_url(*value)) {
            return std::unexpected(ServicesSettingsFile::error(format_text("%s is not an https URL", key)));
        }
    }
    return settings;
}

AvatarSettings AvatarSettings::current() { return holder().current(); }

void AvatarSettings::set_current(AvatarSettings settings) { holder().set(std::move(settings)); }

void AvatarSettings::reset_current() { holder().reset(); }

}  // namespace vantor
