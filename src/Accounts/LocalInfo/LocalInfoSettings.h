#pragma once
#include <expected>
#include <filesystem>
#include <string>

#include "Core/Errors/CVTError.h"

namespace vantor {

// The hosts and keys of the IP look-ups and the newsletter sign-up. Hosts default to the public services;
// keys, the mailing list and the function's credential have no built-in value: they come from the
// "local_info" group of "services.ini" in the Preferences folder, and a service without them is not asked.
// The keys and the credential are secrets: never logged or shown.
struct LocalInfoSettings {
    std::string dyn_ip_url = "https://checkip.dyndns.org/cgi-bin/check_ip.cgi";
    std::string my_ip_url = "https://api.myip.com/";
    std::string geolocation_url = "https://ipfind.co/";
    std::string geolocation_api_key;
    // The cloud function's base address; the sign-up goes to its path "/nl1".
    std::string newsletter_function_url;
    std::string mailing_list_id;
    std::string mailing_list_api_key;
    std::string function_access_header;
    std::string function_credential;  // "name:secret"
    std::string function_success_word;

    std::string newsletter_url() const { return newsletter_function_url + "/nl1"; }

    // Defaults overridden by the "local_info" group; a missing file gives the defaults. An unreadable file,
    // or a host that is not https (plain http only to loopback), is an error.
    static std::expected<LocalInfoSettings, CVTError> load(const std::filesystem::path& services_file);

    // The process-wide settings, loaded on first use (defaults, with a warning, when the file is invalid).
    static LocalInfoSettings current();
    static void set_current(LocalInfoSettings settings);
    static void reset_current();
};

}  // namespace vantor
