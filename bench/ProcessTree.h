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
#include <map>
#include <sstream>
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

// A moment's CPU count of a process tree, precise enough for an idle minute's few milliseconds a second: each
// thread's run time in nanoseconds (the scheduler's own, /proc/<pid>/task/<tid>/schedstat), beside each process's
// utime and stime, which also hold its ended threads but come in 10 ms ticks.
struct TreeCpu {
    std::map<pid_t, std::map<pid_t, double>> thread_seconds;  // process -> thread -> seconds run
    std::map<pid_t, double> tick_seconds;                      // process -> utime + stime
};

inline TreeCpu tree_cpu(pid_t root) {
    TreeCpu cpu;
    for (pid_t pid : process_tree(root)) {
        auto fields = stat_fields(pid);
        if (fields.size() <= 12) continue;
        cpu.tick_seconds[pid] = (std::stod(fields[11]) + std::stod(fields[12])) / double(sysconf(_SC_CLK_TCK));
        std::error_code error;
        auto& threads = cpu.thread_seconds[pid];
        for (auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
            std::istringstream line(file_text(task.path() / "schedstat"));
            double nanoseconds = 0;
            if (line >> nanoseconds) threads[std::stoi(task.path().filename().string())] = nanoseconds / 1e9;
        }
    }
    return cpu;
}

// The CPU seconds the tree used between the two counts: by its threads' own counts where every thread of a process
// lived through, else by the process's ticks (a thread that ended took its nanoseconds along).
inline double cpu_seconds_between(const TreeCpu& before, const TreeCpu& after) {
    double seconds = 0;
    for (auto& [pid, threads] : after.thread_seconds) {
        auto earlier = before.thread_seconds.find(pid);
        if (earlier == before.thread_seconds.end()) {
            seconds += after.tick_seconds.at(pid);
            continue;
        }
        bool all_lived = true;
        double run = 0;
        for (auto& [tid, was] : earlier->second) {
            auto now = threads.find(tid);
            if (now == threads.end()) {
                all_lived = false;
                break;
            }
            run += now->second - was;
        }
        for (auto& [tid, now] : threads) {
            if (!earlier->second.contains(tid)) run += now;
        }
        seconds += all_lived ? run : after.tick_seconds.at(pid) - before.tick_seconds.at(pid);
    }
    return seconds;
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
