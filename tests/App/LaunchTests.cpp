#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <functional>
#include <map>
#include <thread>

#include "GmailTestServer.h"
#include "Keyring.h"
#include "LaunchedProgram.h"
#include "SheetCloser.h"
#include "TempHome.h"

using namespace std::chrono_literals;
using vantor::test::launch;
using vantor::test::read_logs;
using vantor::test::wait_exit;
using vantor::test::wait_for_log;
namespace fs = std::filesystem;

namespace {

// Every file and folder below `root` with its bytes (folders with none).
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        std::ifstream in(root, std::ios::binary);
        files[root.string()] = std::string(std::istreambuf_iterator<char>(in), {});
        return files;
    }
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::ifstream in(it->path(), std::ios::binary);
        files[it->path().string()] = it->is_directory() ? "" : std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// A GPU device GL drivers could use, as the client looks for one.
bool has_gpu_device() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/dev/dri", ec)) {
        auto name = entry.path().filename().string();
        if (name.starts_with("card") || name.starts_with("renderD")) return true;
    }
    return fs::exists("/dev/nvidiactl", ec);
}

// The GL libraries the running process has loaded, a line each.
std::string gl_libraries_loaded(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string found;
    for (std::string line; std::getline(maps, line);) {
        for (const char* name : {"libGLX_mesa", "libEGL_mesa", "_dri.so", "libLLVM"}) {
            if (line.find(name) != std::string::npos && found.find(line.substr(line.rfind(' ') + 1)) == std::string::npos)
                found += line.substr(line.rfind(' ') + 1) + "\n";
        }
    }
    return found;
}

// Nothing below the folders that group or others may read, write or enter. What lies inside a folder only
// the owner may enter is out of their reach whatever its own mode (WebKit sets its own files' modes itself).
void expect_private_below(const std::vector<fs::path>& roots) {
    for (const auto& root : roots) {
        std::error_code ec;
        int checked = 0;
        for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_symlink()) continue;
            ++checked;
            auto perms = it->status().permissions();
            EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none)
                << it->path() << " " << std::oct << static_cast<int>(perms);
            if (it->path().filename() == "webkitgtk" && it->is_directory()) it.disable_recursion_pending();
        }
        EXPECT_GT(checked, 0) << root;
    }
}

TEST(Launch, BootsTheTreeOpensTheWindowAndQuitsCleanly) {
    vantor::test::TempHome home;
    fs::path root = home.path() / ".local/share/VantorOSX7";
    fs::path logs = home.path() / ".local/state/mail-vantor/logs";

    pid_t first = launch();
    ASSERT_TRUE(wait_for_log(logs, "[1] app_did_finish_launching", 30s)) << read_logs(logs);
    for (auto* folder : {"Database", "Files", "Preferences", "Icons", "Render/1/Assets", "RenderComposer/1/Assets",
                         "RenderSignature/1/Assets", "Tmp"}) {
        EXPECT_TRUE(fs::is_directory(root / folder)) << folder;
    }
    EXPECT_NE(read_logs(logs).find("[1] Mail Vantor pub\n"), std::string::npos);

    // A second launch hands its commands over to the running instance and ends; a new message and the opened
    // files go to the action manager instead of being refused.
    std::ofstream(home.path() / "a.pdf") << "12345";
    std::ofstream(home.path() / "b.txt") << "1";
    pid_t second = launch({"--get-new-mail", "--compose", (home.path() / "a.pdf").string(),
                           (home.path() / "b.txt").string()});
    // Under a loaded machine the first instance may take a while to answer the hand-over.
    EXPECT_EQ(wait_exit(second, 60s), 0);
    EXPECT_TRUE(wait_for_log(logs, "[1] app_del_compose_new_message\n", 30s));
    auto text = read_logs(logs);
    EXPECT_NE(text.find("[1] app_del_refresh_inboxes\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("not available"), std::string::npos) << text;
    EXPECT_EQ(text.find("[2] "), std::string::npos);

    // The store opened, so start-up ran and loaded the interface.
    EXPECT_TRUE(wait_for_log(logs, "[1] app_post_load_interface", 20s)) << read_logs(logs);

    kill(first, SIGTERM);
    EXPECT_EQ(wait_exit(first, 60s), 0) << read_logs(logs);
    EXPECT_NE(read_logs(logs).find("[1] application_will_terminate"), std::string::npos);
    std::ifstream defaults(root / "Preferences/user-defaults.ini");
    std::string stored((std::istreambuf_iterator<char>(defaults)), {});
    EXPECT_NE(stored.find("xlog_run=i:1"), std::string::npos) << stored;
    // 800 by 600 asked, widened to hold the three panes' least widths (216, 380 and 400).
    std::smatch frame;
    ASSERT_TRUE(std::regex_search(stored, frame, std::regex(R"(main_window=s:0 0 (\d+) 600\n)"))) << stored;
    EXPECT_GE(std::stoi(frame[1]), 216 + 380 + 400) << stored;
    // What the client wrote for itself, directly or through its libraries, is the user's alone.
    expect_private_below({root, home.path() / ".cache", home.path() / ".local/state"});
}

// The client composed without one subsystem's install stops before start-up, naming every hook it left unset.
TEST(Launch, ASubsystemLeftOutRefusesTheLaunchNamingItsHooks) {
    struct Case {
        const char* left_out;
        std::vector<std::string> named;
    } cases[] = {
        {"content", {"startup.start_idle_manager"}},
        {"sync", {"startup.start_cycle", "accounts.cycle_active", "accounts.refresh_folder", "accounts.refresh_for_mail",
                  "accounts.add_push_operation", "accounts.make_list_folders_operation", "cycle.account_with_mail",
                  "cycle.inbox_of", "cycle.selected_folder"}},
    };
    for (const auto& c : cases) {
        vantor::test::TempHome home;
        fs::path logs = home.path() / ".local/state/mail-vantor/logs";
        pid_t app = launch({c.left_out}, VANTOR_COMPOSED_APP_BINARY);
        auto status = wait_exit(app, 30s);
        if (!status) {
            kill(app, SIGKILL);
            wait_exit(app, 5s);
        }
        ASSERT_TRUE(status) << c.left_out << ": the launch went on";
        EXPECT_NE(*status, 0) << c.left_out;
        auto text = read_logs(logs);
        auto refused = text.find("launch refused, services not installed: ");
        ASSERT_NE(refused, std::string::npos) << c.left_out << "\n" << text;
        auto line = text.substr(refused, text.find('\n', refused) - refused);
        for (const auto& hook : c.named) EXPECT_NE(line.find(hook), std::string::npos) << c.left_out << ": " << line;
        EXPECT_EQ(text.find("app_did_finish_launching"), std::string::npos) << c.left_out;
    }
}

// Started where no display answers (a session gone, a shell without one), the client says so and ends with
// status 1; it used to crash against a GTK that had no display. Help and the version need no display.
TEST(Launch, WithoutADisplayItSaysSoAndEndsButHelpAndVersionAnswer) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string said;
    } cases[] = {
        {{}, 1, "cannot open the display \u201c:65000\u201d"},
        {{"--help"}, 0, "--get-new-mail"},
        {{"--version"}, 0, "Mail Vantor " VANTOR_VERSION "\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "no options" : c.arguments.front());
        vantor::test::TempHome home;
        // X11 only, at a display no server answers: GDK would otherwise try a Wayland session's own socket.
        std::vector<std::string> env;
        for (char** each = environ; *each; ++each) {
            std::string_view entry(*each);
            if (!entry.starts_with("DISPLAY=") && !entry.starts_with("WAYLAND_DISPLAY=") && !entry.starts_with("GDK_BACKEND="))
                env.emplace_back(entry);
        }
        env.emplace_back("DISPLAY=:65000");
        env.emplace_back("GDK_BACKEND=x11");
        std::vector<char*> envp;
        for (auto& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string program = VANTOR_APP_BINARY;
        std::vector<char*> argv{program.data()};
        for (auto& argument : c.arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        const auto said = home.path() / "said.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        pid_t app = 0;
        ASSERT_EQ(posix_spawn(&app, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        auto status = wait_exit(app, 60s);
        if (!status) {
            kill(app, SIGKILL);
            wait_exit(app, 5s);
        }
        std::ifstream in(said);
        std::string text(std::istreambuf_iterator<char>(in), {});
        ASSERT_TRUE(status) << "the client went on without a display";
        EXPECT_EQ(*status, c.status) << text;
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
    }
}

// A store file that a later version of the client wrote.
void write_newer_store(const fs::path& file) {
    fs::create_directories(file.parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA journal_mode = WAL; CREATE TABLE later (a); PRAGMA user_version = 9999;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

// A launch that cannot go on says what is wrong and where in an alert (its text is logged as it is shown),
// changes nothing of what it found, and ends with status 1 once the alert is closed or the session quits;
// it never crashes.
TEST(Launch, AFaultAtLaunchIsShownLeavesItsFilesAndEndsCleanly) {
    struct Case {
        std::string name;
        std::string watched;  // below the home
        std::function<void(const fs::path& home)> make;
        std::vector<std::string> shown;
        bool before_subsystems = false;  // it fails before any subsystem (a web view among them) is installed
    } cases[] = {
        {"services settings with a line of no form", ".local/share/VantorOSX7/Preferences/services.ini",
         [](const fs::path& home) {
             fs::create_directories(home / ".local/share/VantorOSX7/Preferences");
             std::ofstream(home / ".local/share/VantorOSX7/Preferences/services.ini") << "[google]\nclient_id=x\n<html>\n";
         },
         {"The services settings file cannot be used.", "/.local/share/VantorOSX7/Preferences/services.ini\n",
          "services.ini line 3 is not a group"}, true},
        {"a services value that is not UTF-8", ".local/share/VantorOSX7/Preferences/services.ini",
         [](const fs::path& home) {
             fs::create_directories(home / ".local/share/VantorOSX7/Preferences");
             std::ofstream(home / ".local/share/VantorOSX7/Preferences/services.ini") << "[imap]\nhost=imap\xe9.test\n";
         },
         {"The services settings file cannot be used.", "services.ini line 2 is not UTF-8 text"}, true},
        {"a data folder that cannot be made", ".local/share/VantorOSX7",
         [](const fs::path& home) {
             fs::create_directories(home / ".local/share");
             std::ofstream(home / ".local/share/VantorOSX7") << "a file where the data folder goes";
         },
         {"cannot create or write its data folders.", "/.local/share/VantorOSX7"}, true},
        {"a store that is a folder", ".local/share/VantorOSX7/Database",
         [](const fs::path& home) { fs::create_directories(home / ".local/share/VantorOSX7/Database/VantorOSX.sqlite"); },
         {"The mail store cannot be opened.", "/.local/share/VantorOSX7/Database/VantorOSX.sqlite\n"}},
        {"a store that is not one", ".local/share/VantorOSX7/Database",
         [](const fs::path& home) {
             fs::create_directories(home / ".local/share/VantorOSX7/Database");
             std::ofstream(home / ".local/share/VantorOSX7/Database/VantorOSX.sqlite") << std::string(8192, 'z');
         },
         {"The mail store cannot be opened.", "/.local/share/VantorOSX7/Database/VantorOSX.sqlite\n", "not a database"}},
        {"a store from a newer version", ".local/share/VantorOSX7/Database",
         [](const fs::path& home) { write_newer_store(home / ".local/share/VantorOSX7/Database/VantorOSX.sqlite"); },
         {"The mail store was written by a newer version of Mail Vantor.",
          "/.local/share/VantorOSX7/Database/VantorOSX.sqlite\n", "store version 9999 is newer"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vantor::test::TempHome home;
        fs::path logs = home.path() / ".local/state/mail-vantor/logs";
        c.make(home.path());
        auto before = snapshot(home.path() / c.watched);

        pid_t app = launch();
        ASSERT_TRUE(wait_for_log(logs, "launch_failure ", 30s)) << read_logs(logs);
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(wait_exit(app, 0ms)) << "the alert stays until it is closed";
        // Without a GPU, GL could only be drawn by the CPU: the alert is drawn without GL, whose driver and shader
        // compiler, most of GTK's start there, were never loaded (a web view loads them for its pages).
        if (c.before_subsystems && !has_gpu_device()) {
            EXPECT_EQ(gl_libraries_loaded(app), "");
        }
        auto text = read_logs(logs);
        auto shown = text.substr(text.find("launch_failure "));
        for (const auto& part : c.shown) EXPECT_NE(shown.find(part), std::string::npos) << part << "\n" << shown;
        EXPECT_EQ(text.find("app_post_load_interface"), std::string::npos);
        kill(app, SIGTERM);
        EXPECT_EQ(wait_exit(app, 20s), 1);
        EXPECT_EQ(snapshot(home.path() / c.watched), before);
    }
}

int count_requests(const vantor::testpeer::GmailTestServer& server, const std::string& path) {
    int n = 0;
    for (auto& request : server.requests()) n += request.path == path;
    return n;
}

TEST(Launch, FirstLaunchSignsInWhileTheWindowLoadsAndTheNextRestoresIt) {
    vantor::test::TempHome home;
    // Tokens go to the Secret Service: a keyring of this test's own session keeps them between the launches.
    if (!vantor::test::start_keyring()) GTEST_SKIP() << "no keyring in this session";
    fs::path logs = home.path() / ".local/state/mail-vantor/logs";
    vantor::testpeer::GmailTestServer server;
    server.load_mailbox(vantor::testpeer::GmailTestServer::sample_mailbox());
    server.start();
    vantor::test::point_at_test_server(home.path(), server.base_url());

    // No account: the sign-in opens (answered by the server's page), the window loads meanwhile.
    pid_t first = launch();
    ASSERT_TRUE(wait_for_log(logs, "[1] app_post_load_interface", 30s)) << read_logs(logs);
    // The refresh cycle asks about the configured Gmail host, not a public one this machine cannot resolve.
    EXPECT_NE(read_logs(logs).find("reachability_host " + server.base_url() + "\n"), std::string::npos);
    EXPECT_TRUE(server.wait_for_request("/gmail/v1/users/me/profile", 60s)) << read_logs(logs);
    EXPECT_EQ(count_requests(server, "/o/oauth2/v2/auth"), 1) << read_logs(logs);
    // The launch narrows the grant to the scopes the client uses, in their order: no contacts.
    for (const auto& request : server.requests()) {
        if (request.path != "/o/oauth2/v2/auth") continue;
        EXPECT_EQ(request.param("scope"),
                  "openid profile https://mail.google.com/ https://www.googleapis.com/auth/gmail.settings.basic "
                  "https://www.googleapis.com/auth/calendar");
    }
    // The post-sign-in sheet waits for the user; closed, as a user may close it, it lets the sign-in go on with
    // its defaults, the account's labels among what follows.
    vantor::test::close_sheets_when_shown(first, 30s);
    // The new account's labels become its folders.
    EXPECT_TRUE(server.wait_for_request("/gmail/v1/users/me/labels", 60s));
    // The account's local information came from the test server.
    EXPECT_TRUE(server.wait_for_request("/local-info/check_ip.cgi", 60s));
    EXPECT_EQ(count_requests(server, "/local-info/check_ip.cgi"), 1);
    // The new account's inbox is selected and, the cycle running, refreshed at once: its threads are listed
    // before the cycle's first tick ("inbox_sync"), not by it.
    EXPECT_TRUE(server.wait_for_request("/gmail/v1/users/me/threads", 90s));
    EXPECT_EQ(read_logs(logs).find("inbox_sync"), std::string::npos) << read_logs(logs);
    kill(first, SIGTERM);
    EXPECT_EQ(wait_exit(first, 20s), 0);
    // The account's folders, its picture and information files, the people's icons: the user's alone.
    fs::path root = home.path() / ".local/share/VantorOSX7";
    EXPECT_FALSE(fs::is_empty(root / "Files"));
    expect_private_below({root, home.path() / ".cache", home.path() / ".local/state"});

    // The account is kept: the next launch asks for no sign-in.
    server.clear_requests();
    pid_t second = launch();
    ASSERT_TRUE(wait_for_log(logs, "[2] app_post_load_interface", 30s)) << read_logs(logs);
    // Start-up runs the cycle: every account's labels are synchronised again.
    EXPECT_TRUE(server.wait_for_request("/gmail/v1/users/me/labels", 60s));
    EXPECT_EQ(count_requests(server, "/o/oauth2/v2/auth"), 0);
    kill(second, SIGTERM);
    EXPECT_EQ(wait_exit(second, 20s), 0);
}

}  // namespace
