#pragma once
// The services.ini of a client started by a benchmark in a temporary home: every Google host at the Gmail test
// server, whose authorisation page answers at once.
#include <filesystem>
#include <fstream>
#include <string>

namespace bench {

// `memory_tokens`: the tokens stay in the client's memory (one launch) instead of the session's keyring.
inline void write_services(const std::filesystem::path& home, const std::string& base, bool memory_tokens) {
    auto prefs = home / ".local/share/VantorOSX7/Preferences";
    std::filesystem::create_directories(prefs);
    std::ofstream(prefs / "services.ini")
        << "[google]\ngmail_base_url=" << base << "\nauthorization_url=" << base << "/o/oauth2/v2/auth\ntoken_url=" << base
        << "/token\nrevocation_url=" << base << "/revoke\nuserinfo_url=" << base << "/oauth2/v1/userinfo\ncalendar_base_url="
        << base << "/calendar/v3\nclient_id=demo-client.apps.vantor.test\n\n[sign_in]\nbrowser=fetch\n"
        << (memory_tokens ? "token_store=memory\n" : "") << "\n[local_info]\ndyn_ip_url=" << base
        << "/local-info/check_ip.cgi\nmy_ip_url=" << base << "/local-info/myip\ngeolocation_url=" << base
        << "/local-info/geo\ngeolocation_api_key=demo-key\n\n[avatars]\ngravatar_url=" << base << "/avatar/\n";
}

}  // namespace bench
