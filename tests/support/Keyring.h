#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vantor::test {

// Starts an unlocked gnome-keyring for this test's private D-Bus session and exports what libsecret needs to
// find it. False when there is no session bus or no keyring.
inline bool start_keyring() {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return false;
    FILE* pipe = popen("printf pw | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null", "r");
    if (!pipe) return false;
    char line[512];
    bool found = false;
    while (std::fgets(line, sizeof(line), pipe)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        auto equals = text.find('=');
        if (equals == std::string::npos) continue;
        setenv(text.substr(0, equals).c_str(), text.substr(equals + 1).c_str(), 1);
        found = true;
    }
    return pclose(pipe) == 0 && found;
}

}  // namespace vantor::test
