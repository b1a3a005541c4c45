#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "Core/Config/ServicesSettingsFile.h"
#include "Core/Errors/CVTError.h"
#include "UrlCoding.h"

namespace vantor {

// Every Google host the client talks to, and the OAuth client's registration. Defaults are Google's published
// endpoints and the build's client values; the "google" group of the "services.ini" key file in the
// Preferences folder overrides any of them (tests and the demo point them at loopback).
struct GoogleSettings {
    std::string gmail_base_url = "https://gmail.googleapis.com";
    std::string gmail_batch_path = "/batch/gmail/v1";
    std::string authorization_url = "https://accounts.google.com/o/oauth2/v2/auth";
    std::string token_url = "https://oauth2.googleapis.com/token";
    std::string revocation_url = "https://oauth2.googleapis.com/revoke";
    std::string userinfo_url = "https://www.googleapis.com/oauth2/v1/userinfo";
    std::string calendar_base_url = "https://www.googleapis.com/calendar/v3";
    // Registration values: never logged or shown.
    std::string client_id;
    std::string client_secret;

    // The build's defaults (client values from the build configuration).
    static GoogleSettings defaults();

    // Defaults overridden by the "google" group of the key file. A missing file gives the defaults; an
    // unreadable file or a host that is not an https URL (plain http only for loopback) is an error.
    static std::expected<GoogleSettings, CVTError> load(const std::filesystem::path& services_file);

    // The process-wide settings: loaded on first use from "services.ini" in the Preferences folder when
    // there is one (falling back to the defaults, with a warning, when it is invalid); the defaults, not kept,
    // while the configuration has no Preferences folder yet.
    static GoogleSettings current();
    // Replaces the process-wide settings (launch, tests).
    static void set_current(GoogleSettings settings);
    // Forgets them so the next current() loads again.
    static void reset_current();

    std::string gmail_batch_url() const { return gmail_base_url + gmail_batch_path; }
    std::string gmail_profile_url() const { return gmail_base_url + "/gmail/v1/users/me/profile"; }
};

// The file name of the services settings, in the Preferences folder.
inline constexpr const char* services_settings_file_name = ServicesSettingsFile::file_name;


}  // namespace vantor
