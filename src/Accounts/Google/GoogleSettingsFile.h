#pragma once
#include <expected>
#include <filesystem>

#include "Core/Config/ServicesSettingsFile.h"
#include "Core/Errors/CVTError.h"
#include "Platform/Google/GoogleSettings.h"

namespace vantor {

// The file name of the services settings, in the Preferences folder.
inline constexpr const char* services_settings_file_name = ServicesSettingsFile::file_name;

// The defaults overridden by the "google" group of the services settings file. A missing file gives the
// defaults; an unreadable file or a host that is not an https URL (plain http only for loopback) is an error.
std::expected<GoogleSettings, CVTError> load_google_settings(const std::filesystem::path& services_file);

// What the launch hands to the request layer: the settings of "services.ini" in the Preferences folder when
// there is one, the defaults (with a warning) when it is invalid, the defaults while there is no Preferences
// folder yet.
GoogleSettings configured_google_settings();

}  // namespace vantor
