#pragma once
// The WebKit web processes this test program started, to end them as a crash would.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vantor::test {

// Its descendants (through any sandbox launcher between) whose program is the web process.
inline std::vector<pid_t> own_web_processes() {
    auto parent_of = [](pid_t pid) -> pid_t {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("PPid:")) return pid_t(std::stol(line.substr(5)));
        return 0;
    };
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        auto name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string program;
        std::getline(cmdline, program, '\0');
        if (!program.ends_with("/WebKitWebProcess") && program != "WebKitWebProcess") continue;
        pid_t pid = pid_t(std::stol(name));
        for (pid_t up = parent_of(pid); up > 1; up = parent_of(up))
            if (up == getpid()) {
                found.push_back(pid);
                break;
            }
    }
    return found;
}

}  // namespace vantor::test
