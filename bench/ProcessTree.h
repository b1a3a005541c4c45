#pragma once
// Another program as the benchmarks watch it from outside: started, stopped, and its process tree (itself and
// every process below it, such as WebKit's web processes) with its memory and CPU time read from /proc.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"

extern char** environ;

namespace bench {

inline std::string file_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fields of /proc/<pid>/stat after the command name (state is the first), empty once the process is gone.
inline std::vector<std::string> stat_fields(pid_t pid) {
    auto line = file_text("/proc/" + std::to_string(pid) + "/stat");
    auto close = line.rfind(')');
    std::vector<std::string> fields;
    if (close == std::string::npos) return fields;
    std::size_t at = close + 2;
    while (at < line.size()) {
        auto next = line.find(' ', at);
        fields.push_back(line.substr(at, next - at));
        if (next == std::string::npos) break;
        at = next + 1;
    }
    return fields;
}

// The process and every process below it.
inline std::vector<pid_t> process_tree(pid_t root) {
    std::vector<pid_t> tree{root};
    for (std::size_t at = 0; at < tree.size(); ++at) {
        for (auto& entry : std::filesystem::directory_iterator("/proc")) {
            auto name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            auto fields = stat_fields(std::stoi(name));
            if (fields.size() > 1 && std::stoi(fields[1]) == tree[at]) tree.push_back(std::stoi(name));
        }
    }
    return tree;
}

// User and system CPU seconds of every process of the tree.
inline double tree_cpu_seconds(pid_t root) {
    double ticks = 0;
    for (pid_t pid : process_tree(root)) {
        auto fields = stat_fields(pid);
        // utime and stime: the 14th and 15th fields of the line, the 12th and 13th after the name.
        if (fields.size() > 12) ticks += std::stod(fields[11]) + std::stod(fields[12]);
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
}

struct TreeMemory {
    double rss_mib = 0, pss_mib = 0;
    std::size_t processes = 0;
    std::string breakdown;  // one "name resident/proportional" line per process
};

inline TreeMemory tree_memory(pid_t root) {
    TreeMemory memory;
    for (pid_t pid : process_tree(root)) {
        auto proc = "/proc/" + std::to_string(pid) + "/";
        double rss = status_field("VmRSS:", proc + "status");
        if (rss <= 0) continue;
        double pss = status_field("Pss:", proc + "smaps_rollup");
        memory.rss_mib += rss / 1024;
        memory.pss_mib += pss / 1024;
        ++memory.processes;
        auto name = file_text(proc + "comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        char entry[96];
        std::snprintf(entry, sizeof entry, "  %-24s %7.1f MiB resident, %7.1f MiB proportional\n", name.c_str(),
                      rss / 1024, pss / 1024);
        memory.breakdown += entry;
    }
    return memory;
}

// Starts the program (its path first) with this process's environment; 0 when it could not.
inline pid_t spawn(std::vector<std::string> args) {
    pid_t pid = 0;
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 0;
    return pid;
}

// Asks the program to end, then ends it after 10 seconds.
inline void stop(pid_t pid) {
    using namespace std::chrono_literals;
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(50ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace bench
