/*
 * Checks the shared logger through the files it writes: the run number before each line, the
 * levels per environment, daily rolling, file permissions and the hand-over of logs to support.
 * The fixture points the process-wide logger and defaults at temporary folders, and each test sets
 * the logger up, logs, flushes and reads the folder back. The flush has to come before the
 * reading, because lines may still be on their way to the file. TearDown resets both shared
 * objects so that nothing leaks into the next test.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

#include "Core/Singletons/CVTLogger.h"
#include "Core/Singletons/Log.h"
#include "Platform/Foundation/UserDefaults.h"
#include "TempHome.h"

using namespace vantor;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> read_all(const fs::path& folder) {
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(folder)) files.push_back(e.path());
    // directory_iterator promises no order. Log names carry their date from year to second, so
    // sorting by path puts the older files first.
    std::sort(files.begin(), files.end());
    std::vector<std::string> lines;
    for (auto& f : files) {
        std::ifstream in(f);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    return lines;
}

class Logger : public ::testing::Test {
protected:
    test::TempHome home;
    test::TempDir folder;
    void SetUp() override { UserDefaults::standard().set_file(home.path() / "defaults.ini"); }
    // Runs before the members are destroyed, so the logger and the defaults let go of the
    // temporary folders while these still exist.
    void TearDown() override {
        CVTLogger::shared().reset();
        UserDefaults::standard().set_file({});
    }
    void setup(CVTEnvironment env, RollingFileSink::Clock clock = {}) {
        CVTLogger::Options options;
        options.log_folder = folder.path();
        options.system_log = false;
        options.clock = std::move(clock);
        CVTLogger::shared().setup(env, options);
    }
};

TEST_F(Logger, FifthLaunchPrefixesLinesWithItsRun) {
    // Setup adds one to the stored counter, so 4 becomes run 5 and the prefix [5]. The value has
    // to be stored before setup reads it.
    UserDefaults::standard().set("xlog_run", 4LL);
    setup(CVTEnvironment::dev);
    log_info("inbox_sync");
    CVTLogger::shared().flush();
    EXPECT_EQ(read_all(folder.path()), std::vector<std::string>{"[5] inbox_sync"});
    // The counter was written back at once.
    UserDefaults reread(home.path() / "defaults.ini");
    EXPECT_EQ(reread.integer_for_key("xlog_run"), 5);
}

TEST_F(Logger, TheStateFolderTheLogsAndTheirFilesAreTheOwnersAlone) {
    // The mask keeps the nine read, write and execute bits, so a set-id or sticky bit cannot upset
    // the comparisons.
    auto mode = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; };
    const auto owner_rw = fs::perms::owner_read | fs::perms::owner_write;
    fs::path state = home.path() / ".local/state/mail-vantor";
    fs::create_directories(state / "logs");
    fs::permissions(state, fs::perms::all, fs::perm_options::replace);  // left open by an earlier version
    // Today's log of an earlier run, readable by everyone: this run goes on writing it.
    std::time_t earlier = std::time(nullptr) - 60;
    std::tm tm{};
    gmtime_r(&earlier, &tm);
    char name[64];
    // The name follows the logger's own pattern in UTC, so that setup finds this file and goes on
    // with it.
    std::strftime(name, sizeof name, "mail-vantor %Y-%m-%d--%H-%M-%S.log", &tm);
    std::ofstream(state / "logs" / name) << "old\n";
    fs::permissions(state / "logs" / name, owner_rw | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace);

    // No options are given here, so the default folder below the temporary home is the one under
    // test.
    CVTLogger::shared().setup(CVTEnvironment::dev);
    log_info("private");
    CVTLogger::shared().flush();
    EXPECT_EQ(CVTLogger::shared().log_folder(), state / "logs");
    EXPECT_EQ(mode(state), fs::perms::owner_all);
    EXPECT_EQ(mode(state / "logs"), fs::perms::owner_all);
    EXPECT_EQ(mode(state / "logs" / name), owner_rw);
    EXPECT_EQ(mode(home.path() / "defaults.ini"), owner_rw);
}

TEST_F(Logger, LevelsFollowTheEnvironment) {
    struct Case {
        CVTEnvironment env;
        std::vector<std::string> expected;
    };
    for (auto& c : std::vector<Case>{{CVTEnvironment::prd, {"e", "w"}}, {CVTEnvironment::dev, {"e", "w", "i", "v"}},
                                     {CVTEnvironment::pub, {"e", "w", "i", "v"}}}) {
        test::TempDir logs;
        CVTLogger::Options options;
        options.log_folder = logs.path();
        options.system_log = false;
        CVTLogger::shared().setup(c.env, options);
        log_error("e");
        log_warn("w");
        log_info("i");
        log_verbose("v");
        CVTLogger::shared().flush();
        std::vector<std::string> stripped;
        // Cuts the run prefix, whose number grows with each setup: in "[2] e" the bracket is found
        // at 2, and the text starts at 4.
        for (auto& line : read_all(logs.path())) stripped.push_back(line.substr(line.find("] ") + 2));
        EXPECT_EQ(stripped, c.expected) << text_value(c.env);
    }
}

TEST_F(Logger, FileRollsEveryDayAndKeepsThree) {
    auto now = std::chrono::system_clock::from_time_t(1'800'000'000);
    // The clock reads now by reference, so moving the variable moves the logger's day.
    setup(CVTEnvironment::dev, [&] { return now; });
    for (int day = 0; day < 5; ++day) {
        log_info("day " + std::to_string(day));
        CVTLogger::shared().flush();
        now += std::chrono::seconds(86400);
    }
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(folder.path())) files.push_back(e.path());
    EXPECT_EQ(files.size(), 3u);
    auto lines = read_all(folder.path());
    ASSERT_EQ(lines.size(), 3u);
    // Five days were logged and three files are kept, so days 0 and 1 are gone and day 2 is the
    // oldest.
    EXPECT_EQ(lines.front().substr(lines.front().find("] ") + 2), "day 2");
    // Less than a day later the same file is used.
    now -= std::chrono::seconds(86400 - 10);
    log_info("same day");
    CVTLogger::shared().flush();
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 3);
}

TEST_F(Logger, SendLogsAttachesEveryEntryOfTheFolder) {
    setup(CVTEnvironment::dev);
    log_error("x");
    std::ofstream(folder.path() / "a.txt") << "1";
    std::ofstream(folder.path() / "b.txt") << "22";
    fs::create_directories(folder.path() / "sub");
    std::optional<SendLogsRequest> sent;
    CVTLogger::shared().set_send_logs_handler([&](const SendLogsRequest& r) { sent = r; });
    CVTLogger::shared().send_logs();
    ASSERT_TRUE(sent);
    // The log file, a.txt, b.txt and the folder sub make four: a subfolder counts as an entry too.
    EXPECT_EQ(sent->files.size(), 4u);
    EXPECT_EQ(sent->to_name, "Support");
    EXPECT_TRUE(sent->subject.starts_with("Vantor "));
    // The handler holds a reference to sent, so it is removed before that local goes away.
    CVTLogger::shared().set_send_logs_handler({});
}

TEST_F(Logger, NothingIsWrittenBeforeSetup) {
    CVTLogger::shared().reset();
    log_error("lost");
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

}  // namespace
