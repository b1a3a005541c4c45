#pragma once
// Timing helpers shared by the benchmarks: wall-clock samples taken in alternating rounds against a plain
// baseline run in the same process, reported as medians and as a ratio so figures compare across machines.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include <cstdlib>

namespace bench {

inline double seconds_of(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Comparison {
    double subject = 0;   // median seconds
    double baseline = 0;  // median seconds
    double ratio() const { return baseline > 0 ? subject / baseline : 0; }
};

// Runs subject and baseline alternately, rounds times each (after one warm-up of each).
inline Comparison compare(int rounds, const std::function<void()>& subject, const std::function<void()>& baseline) {
    subject();
    baseline();
    std::vector<double> a, b;
    for (int i = 0; i < rounds; ++i) {
        a.push_back(seconds_of(subject));
        b.push_back(seconds_of(baseline));
    }
    return {median(a), median(b)};
}

// Without a goal: a figure the benchmark shows for what it explains, not one it is held to.
inline void print(const std::string& name, double items, const Comparison& c) {
    std::printf("%-40s %10.2f ms %12.0f/s | baseline %9.2f ms %12.0f/s | ratio %6.2fx\n", name.c_str(),
                c.subject * 1e3, items / c.subject, c.baseline * 1e3, items / c.baseline, c.ratio());
    std::fflush(stdout);
}

inline void print(const std::string& name, double items, const Comparison& c, double goal) {
    std::printf("%-40s %10.2f ms %12.0f/s | baseline %9.2f ms %12.0f/s | ratio %6.2fx (goal <= %.1fx) %s\n",
                name.c_str(), c.subject * 1e3, items / c.subject, c.baseline * 1e3, items / c.baseline, c.ratio(), goal,
                c.ratio() <= goal ? "ok" : "OVER");
    std::fflush(stdout);
}

// A number of /proc/self/status ("VmRSS:", "VmHWM:", in KiB), or of another such file ("/proc/<pid>/smaps_rollup").
inline double status_field(const std::string& name, const std::string& file = "/proc/self/status") {
    std::ifstream status(file);
    std::string key;
    while (status >> key) {
        if (key == name) {
            double value = 0;
            status >> value;
            return value;
        }
        std::getline(status, key);
    }
    return 0;
}

inline double resident_mib() { return status_field("VmRSS:") / 1024.0; }

// The most resident memory the process has had so far, in KiB; read with VmRSS so the two compare.
inline long peak_rss_kib() { return static_cast<long>(status_field("VmHWM:")); }

// Runs this program again inside the wrapper command (its words before the program), once: with flag already set
// in the environment it says so and returns. Returns only when that cannot be done, with the exit status to end
// with.
inline int rerun_under(const char* flag, std::vector<const char*> wrapper, int argc, char** argv) {
    if (std::getenv(flag)) {
        std::fprintf(stderr, "still missing under %s\n", wrapper.front());
        return 1;
    }
    setenv(flag, "1", 1);
    std::vector<char*> args;
    for (auto* word : wrapper) args.push_back(const_cast<char*>(word));
    args.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp(args.front(), args.data());
    std::perror(args.front());
    return 1;
}

// For benchmarks that need a display and found none: runs this program again under xvfb-run.
inline int rerun_under_xvfb(int argc, char** argv) {
    return rerun_under("VANTOR_BENCH_UNDER_XVFB", {"xvfb-run", "-a"}, argc, argv);
}

}  // namespace bench
