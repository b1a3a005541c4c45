/*
 * Loads the "imap" group of the services settings file and keeps the process-wide settings in a
 * shared holder. load() starts from the struct's defaults, lets the file's values replace them and
 * returns either checked settings or an error, without touching the current ones.
 */
#include "ImapSettings.h"

#include <charconv>

#include "Core/Config/ServicesSettingsFile.h"
#include "Core/Config/ServicesSettingsHolder.h"
#include "Platform/Foundation/SharedObjects.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {

constexpr const char* kGroup = "imap";

ServicesSettingsHolder<ImapSettings>& holder() {
    return shared_object<ServicesSettingsHolder<ImapSettings>>(
        [] { return std::make_shared<ServicesSettingsHolder<ImapSettings>>("imap_settings"); });
}

}  // namespace

std::expected<ImapSettings, CVTError> ImapSettings::load(const std::filesystem::path& services_file) {
    ImapSettings settings;
    auto file = ServicesSettingsFile::load(services_file);
    if (!file) return std::unexpected(file.error());
    file->read(kGroup, "host", settings.host);
    file->read(kGroup, "ca_file", settings.ca_file);
    if (auto port = file->value(kGroup, "port")) {
        int value = 0;
        auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
        // The whole text must be a number: "993x" parses as 993 but stops before the x and is
        // refused, as are 0 and 65536.
        if (ec != std::errc() || end != port->data() + port->size() || value < 1 || value > 65535) {
            return std::unexpected(ServicesSettingsFile::error(_("imap port is not a port number")));
        }
        settings.port = value;
    }
    // Tested after reading, so a host that the file sets to nothing is an error too.
    if (settings.host.empty()) return std::unexpected(ServicesSettingsFile::error(_("imap host is empty")));
    return settings;
}

ImapSettings ImapSettings::current() { return holder().current(); }

void ImapSettings::set_current(ImapSettings settings) { holder().set(std::move(settings)); }

void ImapSettings::reset_current() { holder().reset(); }

}  // namespace vantor
