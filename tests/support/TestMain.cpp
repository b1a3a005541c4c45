#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/MainQueue.h"
#include "TempHome.h"

namespace {

constexpr std::string_view kSourcesOption = "--vantor-sources=";

// Takes --vantor-sources=a.cpp,b.cpp out of the arguments: the sources (paths from the project root) whose tests
// this run runs. The tests of a folder share one program; each of its tests runs it with its own sources.
std::vector<std::string> take_sources(int& argc, char** argv) {
    std::vector<std::string> sources;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (!argument.starts_with(kSourcesOption)) {
            argv[kept++] = argv[i];
            continue;
        }
        argument.remove_prefix(kSourcesOption.size());
        while (!argument.empty()) {
            auto comma = argument.find(',');
            auto source = argument.substr(0, comma);
            if (!source.empty()) sources.emplace_back(source);
            argument = comma == std::string_view::npos ? std::string_view{} : argument.substr(comma + 1);
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return sources;
}

// A test's file is the path its compiler was given, absolute or relative to wherever it ran.
bool defined_in(std::string_view file, const std::vector<std::string>& sources) {
    for (const auto& source : sources) {
        if (file.ends_with(source) &&
            (file.size() == source.size() || file[file.size() - source.size() - 1] == '/'))
            return true;
    }
    return false;
}

// Narrows the run to the tests defined in `sources`; false if none is. An explicit --gtest_filter wins.
bool select_tests(const std::vector<std::string>& sources) {
    if (GTEST_FLAG_GET(filter) != "*") return true;
    std::string filter;
    const auto& unit = *::testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const auto& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const auto& test = *suite.GetTestInfo(t);
            if (!defined_in(test.file(), sources)) continue;
            if (!filter.empty()) filter += ':';
            filter += suite.name();
            filter += '.';
            filter += test.name();
        }
    }
    if (filter.empty()) return false;
    GTEST_FLAG_SET(filter, filter);
    return true;
}

}  // namespace

// The thread that runs the tests is the main thread: it spins the default main context when a test waits.
int main(int argc, char** argv) {
    vantor::main_queue::adopt_current_thread();
    // WebKit keeps the sockets of its web processes' D-Bus proxies in the user's runtime folder, which GLib reads
    // once per process: without one it is the cache folder of the first test's home, removed when that test ends
    // though a web process may still be starting. A folder of the run's own outlives every test.
    std::optional<vantor::test::TempDir> runtime;
    if (const char* set = std::getenv("XDG_RUNTIME_DIR"); !set || !*set) {
        runtime.emplace();
        setenv("XDG_RUNTIME_DIR", runtime->path().c_str(), 1);
    }
    auto sources = take_sources(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (!sources.empty() && !select_tests(sources)) {
        std::cerr << "No test is defined in the sources given to " << kSourcesOption << '\n';
        return 1;
    }
    return RUN_ALL_TESTS();
}
