#pragma once
#include <gio/gio.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace vantor::test {

namespace keyring_detail {
// The keyring's own folder for this process, removed at exit: keyring files and control socket of one test
// never meet another test's, even when several run side by side with one HOME.
inline const std::filesystem::path& private_folder() {
    static const std::filesystem::path folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/vantor-keyring-XXXXXX";
        if (!mkdtemp(pattern.data())) return std::filesystem::path();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(private_folder(), ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

// Whether the session bus has an owner for the Secret Service name.
inline bool secret_service_owned() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return owned;
}
}  // namespace keyring_detail

// Starts an unlocked gnome-keyring for this test's private D-Bus session, with its files and control socket
// in a folder of this process's own, and exports what libsecret needs to find it. False when there is no
// session bus or no keyring.
inline bool start_keyring() {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return false;
    const auto& folder = keyring_detail::private_folder();
    if (folder.empty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(folder / "data", ec);
    std::filesystem::create_directories(folder / "run", ec);
    std::filesystem::permissions(folder / "run", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
    std::string command = "printf pw | env XDG_DATA_HOME='" + (folder / "data").string() + "' XDG_RUNTIME_DIR='" +
                          (folder / "run").string() + "' gnome-keyring-daemon --unlock --components=secrets " +
                          "--control-directory='" + (folder / "run").string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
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
    if (pclose(pipe) != 0 || !found) return false;
    // The daemon claims the service name a moment after it answers; a call before that would have the bus
    // start a second, locked keyring of its own.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!keyring_detail::secret_service_owned()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_usleep(10000);
    }
    return true;
}

}  // namespace vantor::test
