// The client started as a process of its own in the test's home, and what it logs there.
#pragma once
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vantor::test {

using namespace std::chrono_literals;

// Starts the program (the real client unless told) as its own process in the test's temporary home, with the
// usual umask of a desktop session (what the client makes of it is the client's business).
inline pid_t launch(std::vector<std::string> args = {}, std::string program = VANTOR_APP_BINARY) {
    umask(022);
    pid_t pid = 0;
    std::vector<char*> argv{program.data()};
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    return pid;
}

// Waits for the child's end itself (its pidfd becomes readable), at most the timeout.
inline std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds timeout) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        pollfd ended{fd, POLLIN, 0};
        ::poll(&ended, 1, static_cast<int>(timeout.count()));
        ::close(fd);
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return std::nullopt;
}

inline std::string read_logs(const std::filesystem::path& folder) {
    std::string all;
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::ifstream in(entry.path());
        all.append(std::istreambuf_iterator<char>(in), {});
    }
    return all;
}

// Reads the logs again each time a file of the folder is written (inotify), until the text is there or the
// timeout passed.
inline bool wait_for_log(const std::filesystem::path& folder, const std::string& text, std::chrono::milliseconds timeout) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch >= 0) ::inotify_add_watch(watch, folder.c_str(), IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    bool found = false;
    while (!(found = read_logs(folder).find(text) != std::string::npos)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || watch < 0) break;
        pollfd changed{watch, POLLIN, 0};
        if (::poll(&changed, 1, static_cast<int>(left.count())) > 0) {
            char events[4096];
            while (::read(watch, events, sizeof events) > 0) {
            }
        }
    }
    if (watch >= 0) ::close(watch);
    return found;
}

// The demo's set-up in a home: every Google host at the test server, its authorisation page opened by the client
// itself. Tokens go to the session's keyring.
inline void point_at_test_server(const std::filesystem::path& home, const std::string& base) {
    std::filesystem::path prefs = home / ".local/share/VantorOSX7/Preferences";
    std::filesystem::create_directories(prefs);
    std::ofstream(prefs / "services.ini") << "[google]\ngmail_base_url=" << base << "\nauthorization_url=" << base
                                          << "/o/oauth2/v2/auth\ntoken_url=" << base << "/token\nrevocation_url=" << base
                                          << "/revoke\nuserinfo_url=" << base << "/oauth2/v1/userinfo\ncalendar_base_url="
                                          << base << "/calendar/v3\nclient_id=test-client.apps.vantor.test\n\n[sign_in]\nbrowser=fetch\n"
                                          << "\n[local_info]\ndyn_ip_url=" << base << "/local-info/check_ip.cgi\nmy_ip_url=" << base
                                          << "/local-info/myip\ngeolocation_url=" << base << "/local-info/geo\n";
}

}  // namespace vantor::test
