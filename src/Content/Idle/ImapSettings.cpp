#include "ImapSettings.h"

#include <charconv>
#include <mutex>
#include <optional>

#include "Core/Config/CVTConfig.h"
#include "Core/Config/ServicesSettingsFile.h"
#include "Core/Singletons/Log.h"

namespace vantor {

namespace {
constexpr const char* kGroup = "imap";

std::mutex& current_mutex() {
    static std::mutex mutex;
    return mutex;
}
std::optional<ImapSettings>& current_slot() {
    static std::optional<ImapSettings> slot;
    return slot;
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
        if (ec != std::errc() || end != port->data() + port->size() || value < 1 || value > 65535) {
            return std::unexpected(ServicesSettingsFile::error("imap port is not a port number"));
        }
        settings.port = value;
    }
    if (settings.host.empty()) return std::unexpected(ServicesSettingsFile::error("imap host is empty"));
    return settings;
}

ImapSettings ImapSettings::current() {
    std::lock_guard lock(current_mutex());
    auto& slot = current_slot();
    if (!slot) {
        slot = ImapSettings();
        if (const auto& pref_path = CVTConfig::shared().pref_path) {
            auto loaded = load(std::filesystem::path(*pref_path) / ServicesSettingsFile::file_name);
            if (loaded) {
                slot = std::move(*loaded);
            } else {
                log_warn("imap_settings " + loaded.error().text());
            }
        }
    }
    return *slot;
}

void ImapSettings::set_current(ImapSettings settings) {
    std::lock_guard lock(current_mutex());
    current_slot() = std::move(settings);
}

void ImapSettings::reset_current() {
    std::lock_guard lock(current_mutex());
    current_slot().reset();
}

}  // namespace vantor
