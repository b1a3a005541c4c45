#pragma once
#include <string>

namespace vantor {

// Every Google host the client talks to, and the OAuth client's registration. Defaults are Google's published
// endpoints and the build's client values; the launch reads overrides from the services settings file (tests
// and the demo point them at loopback).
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

    // The process-wide settings: those the launch set, else the defaults.
    static GoogleSettings current();
    // Replaces the process-wide settings (launch, tests).
    static void set_current(GoogleSettings settings);
    // Forgets them: current() gives the defaults again.
    static void reset_current();

    std::string gmail_batch_url() const { return gmail_base_url + gmail_batch_path; }
    std::string gmail_profile_url() const { return gmail_base_url + "/gmail/v1/users/me/profile"; }
};

}  // namespace vantor
