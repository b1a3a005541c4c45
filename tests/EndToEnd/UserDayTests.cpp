// A user's day with the real client: its own process, the test server as Gmail, only real input (XTest), and
// every step checked on the screen and in the test server or the client's store. Each step's screen is kept in
// the build folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/keysym.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "GmailTestServer.h"
#include "Keyring.h"
#include "ScreenDriver.h"
#include "TempHome.h"

extern char** environ;

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using vantor::test::Box;
using vantor::test::Screenshot;
using vantor::test::ShownWindow;

namespace {

constexpr const char* demo = "demo@vantor.test";

bool wait_until(const std::function<bool()>& holds, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline) return holds();
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::string file_text(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The preferences' header bar shows its pane buttons ("General" ... "Advanced").
bool preference_toolbar_drawn(const Screenshot& s, const Box& window) { return s.ink(window.at(20, 15, 450, 25)) > 0.02; }

// Where the main window's parts sit, from its top-left corner (its shadow included): the sidebar, the list of
// 100-point rows and the reader side by side under the header bar and the menu bar.
struct MainLayout {
    Box window;
    Box sidebar() const { return window.at(5, 77, 216, 518); }
    Box list() const { return window.at(222, 77, 380, 518); }
    Box row(int index) const { return window.at(222, 77 + 100 * index, 380, 99); }
    Box reader() const { return window.at(603, 77, 400, 518); }
    Box search() const { return window.at(630, 12, 210, 32); }
    Box messages_menu() const { return window.at(144, 55, 64, 20); }
};

class UserDay : public ::testing::Test {
protected:
    MainLayout sign_in(Screenshot& inbox);

    // The sheet after a sign-in, once a person could press GO on it (shown_window). `before` is the screen from
    // before the sign-in started.
    std::optional<ShownWindow> wait_for_sheet(const Screenshot& before, const std::string& step) {
        auto find = [&]() -> std::optional<ShownWindow> {
            for (auto& window : screen_.windows_of(app_)) {
                if (window.transient && window.title != "Preferences") return window;
            }
            return std::nullopt;
        };
        return shown_window(find, before, step, [](const Screenshot& s, const Box& sheet) {
            return s.ink(go_button(sheet)) > 0.005;
        }, 60s);
    }

    // GO sits 30 points from the sheet's right edge and 40 from its bottom, 200 by 30.
    static Box go_button(const Box& sheet) { return sheet.at(sheet.width - 30 - 200, sheet.height - 40 - 30, 200, 30); }

    // Presses GO; the sheet goes once the client takes the click.
    bool press_go(const ShownWindow& sheet) {
        Box go = go_button(sheet.box);
        screen_.click(go.center_x(), go.center_y());
        return wait_until(
            [&] {
                for (auto& window : screen_.windows_of(app_)) {
                    if (window.id == sheet.id) return false;
                }
                return true;
            },
            20s);
    }

    void SetUp() override {
        ASSERT_TRUE(screen_.available()) << "no display";
        // Tokens go to the Secret Service: a keyring of this test's own session keeps them between launches.
        ASSERT_TRUE(vantor::test::start_keyring()) << "no keyring in this session";
        server_.load_mailbox(vantor::testpeer::GmailTestServer::sample_mailbox());
        ASSERT_TRUE(server_.start());
        point_at_server();
        // Each run draws into a folder of its own, put in the step's place when it ends, so another run of the
        // same build never removes or overwrites its pictures while it takes them.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        kept_screens_ = fs::path(VANTOR_E2E_SCREENS_DIR) / name;
        remove_ended_runs_screens(name);
        screens_ = kept_screens_;
        screens_ += ".run-" + std::to_string(getpid());
        fs::remove_all(screens_);
        fs::create_directories(screens_);
    }

    void TearDown() override {
        if (app_ > 0) {
            kill(app_, SIGTERM);
            if (!wait_exit(20s)) {
                kill(app_, SIGKILL);
                wait_exit(5s);
            }
        }
        std::error_code ignored;
        fs::remove_all(kept_screens_, ignored);
        fs::rename(screens_, kept_screens_, ignored);
    }

    // The pictures of runs of this test that ended before they could put them in place.
    void remove_ended_runs_screens(const std::string& name) {
        std::error_code ec;
        for (auto& entry : fs::directory_iterator(VANTOR_E2E_SCREENS_DIR, ec)) {
            auto folder = entry.path().filename().string();
            std::string prefix = name + ".run-";
            if (folder.rfind(prefix, 0) != 0) continue;
            pid_t run = std::atoi(folder.c_str() + prefix.size());
            if (run > 0 && kill(run, 0) != 0 && errno == ESRCH) fs::remove_all(entry.path(), ec);
        }
    }

    // The demo's set-up: every Google host at the test server, whose authorisation page answers at once.
    void point_at_server() {
        fs::path prefs = root() / "Preferences";
        fs::create_directories(prefs);
        std::string base = server_.base_url();
        std::ofstream(prefs / "services.ini")
            << "[google]\ngmail_base_url=" << base << "\nauthorization_url=" << base << "/o/oauth2/v2/auth\ntoken_url="
            << base << "/token\nrevocation_url=" << base << "/revoke\nuserinfo_url=" << base
            << "/oauth2/v1/userinfo\ncalendar_base_url=" << base << "/calendar/v3\nclient_id=e2e-client.apps.vantor.test\n"
            << "\n[sign_in]\nbrowser=fetch\n\n[local_info]\ndyn_ip_url=" << base << "/local-info/check_ip.cgi\nmy_ip_url="
            << base << "/local-info/myip\ngeolocation_url=" << base << "/local-info/geo\ngeolocation_api_key=e2e-key\n"
            << "\n[avatars]\ngravatar_url=" << base << "/avatar/\n";
    }

    fs::path root() const { return home_.path() / ".local/share/VantorOSX7"; }
    fs::path logs() const { return home_.path() / ".local/state/mail-vantor/logs"; }

    std::string log_text() const {
        std::string all;
        std::error_code ec;
        for (auto& entry : fs::directory_iterator(logs(), ec)) all += file_text(entry.path());
        return all;
    }

    void launch() {
        ++runs_;
        std::string program = VANTOR_APP_BINARY;
        char* argv[] = {program.data(), nullptr};
        ASSERT_EQ(posix_spawn(&app_, program.c_str(), nullptr, nullptr, argv, environ), 0);
    }

    std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
        std::optional<int> status;
        wait_until(
            [&] {
                int raw = 0;
                if (waitpid(app_, &raw, WNOHANG) != app_) return false;
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
                app_ = 0;
                return true;
            },
            timeout);
        return status;
    }

    // The client's main window: its largest window that is no sheet.
    std::optional<ShownWindow> main_window() {
        std::optional<ShownWindow> best;
        for (auto& window : screen_.windows_of(app_)) {
            if (window.transient) continue;
            if (!best || window.box.width * window.box.height > best->box.width * best->box.height) best = window;
        }
        return best;
    }

    std::optional<ShownWindow> window_titled(const std::string& title) {
        for (auto& window : screen_.windows_of(app_)) {
            if (window.title == title) return window;
        }
        return std::nullopt;
    }
    // The window once its box has stayed put for a while: a new window may still be moved to its place (off
    // another window of the client) after it shows.
    std::optional<ShownWindow> placed_window(const std::string& title) {
        std::optional<ShownWindow> last;
        int still = 0;
        wait_until(
            [&] {
                auto now = window_titled(title);
                bool same = now && last && now->box.x == last->box.x && now->box.y == last->box.y &&
                            now->box.width == last->box.width && now->box.height == last->box.height;
                still = same ? still + 1 : 0;
                last = now;
                return still >= 6;
            },
            20s);
        return last;
    }

    // A window once a person could act on it: mapped, its box the same at two looks in a row, drawn (its part of
    // the screen differs from `before`, taken before it was asked for, and `drawn` finds its own content there)
    // and still. A click on a window that is mapped but not yet drawn can reach it before its widgets are laid
    // out, and a window still being sized may move its controls. Keeps the last picture as the step's.
    std::optional<ShownWindow> shown_window(const std::function<std::optional<ShownWindow>()>& find,
                                            const Screenshot& before, const std::string& step,
                                            const std::function<bool(const Screenshot&, const Box&)>& drawn,
                                            std::chrono::milliseconds timeout = 20s) {
        std::optional<ShownWindow> last;
        bool ready = false;
        shot_when(
            step,
            [&](const Screenshot& s) {
                auto now = find();
                bool same = now && last && now->id == last->id && now->box.x == last->box.x &&
                            now->box.y == last->box.y && now->box.width == last->box.width &&
                            now->box.height == last->box.height;
                last = now;
                ready = same && s.difference(before, now->box) > 0.02 && drawn(s, now->box) && settled(s);
                return ready;
            },
            timeout);
        if (!ready) return std::nullopt;
        return last;
    }

    // The window titled so, as shown_window finds it.
    std::optional<ShownWindow> shown_titled(const std::string& title, const Screenshot& before, const std::string& step,
                                            const std::function<bool(const Screenshot&, const Box&)>& drawn) {
        return shown_window([&] { return window_titled(title); }, before, step, drawn);
    }

    // The screen as it is now, kept as the step's picture.
    Screenshot shot(const std::string& step) {
        auto picture = screen_.grab();
        char name[128];
        std::snprintf(name, sizeof name, "%02d-%s.png", ++shots_, step.c_str());
        EXPECT_TRUE(picture.save_png((screens_ / name).string())) << name;
        return picture;
    }

    // Waits until the screen, taken again and again, holds what `shows` looks for; keeps the last picture.
    Screenshot shot_when(const std::string& step, const std::function<bool(const Screenshot&)>& shows,
                         std::chrono::milliseconds timeout = 20s) {
        Screenshot picture;
        bool seen = wait_until(
            [&] {
                picture = screen_.grab();
                return shows(picture);
            },
            timeout);
        char name[128];
        std::snprintf(name, sizeof name, "%02d-%s.png", ++shots_, step.c_str());
        picture.save_png((screens_ / name).string());
        EXPECT_TRUE(seen) << "the screen never showed: " << step << " (" << name << ")";
        return picture;
    }

    // Whether the screen is as it was at the last call: what it shows has stopped moving.
    bool settled(const Screenshot& now) {
        bool same = last_.width == now.width && last_.pixels == now.pixels;
        last_ = now;
        return same;
    }

    // r on "Re: Book club" opens the reply with the caret in the body: its window once drawn, the pointer over it.
    std::optional<ShownWindow> open_reply(const MainLayout& ui) {
        screen_.click(ui.row(3).center_x(), ui.row(3).center_y());
        screen_.key(XK_r);
        std::optional<ShownWindow> composer;
        if (!wait_until([&] { return (composer = window_titled("Re: Book club")).has_value(); }, 20s)) return std::nullopt;
        Box c = composer->box;
        shot_when("composer", [&](const Screenshot& s) { return s.ink(c.at(0, 60, c.width, 150)) > 0.01 && settled(s); });
        screen_.move(c.center_x(), c.center_y());
        return composer;
    }

    // Rows of a read-only query of the client's store.
    std::vector<std::vector<std::string>> query(const std::string& sql) {
        std::vector<std::vector<std::string>> rows;
        sqlite3* db = nullptr;
        std::string uri = "file:" + (root() / "Database/VantorOSX.sqlite").string() + "?mode=ro";
        if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return rows;
        }
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                std::vector<std::string> row;
                for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                    auto* text = sqlite3_column_text(statement, i);
                    row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
                }
                rows.push_back(std::move(row));
            }
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return rows;
    }

    std::string single(const std::string& sql) {
        auto rows = query(sql);
        return rows.empty() || rows[0].empty() ? "" : rows[0][0];
    }

    // How many of the demo account's messages Gmail holds with the label.
    int labelled(const std::string& label) {
        int with = 0;
        for (auto& id : server_.message_ids(demo)) {
            auto labels = server_.message_labels(demo, id);
            with += std::find(labels.begin(), labels.end(), label) != labels.end();
        }
        return with;
    }

    // A read of the demo account's Gmail API on the test server: its answer, or {"failed": status and body}.
    nlohmann::json server_get(const std::string& path) {
        httplib::Client client("127.0.0.1", server_.port());
        httplib::Headers headers{{"Authorization", "Bearer " + server_.issue_token(demo)}};
        auto reply = client.Get(("/gmail/v1/users/me" + path).c_str(), headers);
        if (!reply) return {{"failed", "no answer"}};
        auto body = nlohmann::json::parse(reply->body, nullptr, false);
        if (reply->status >= 300 || !body.is_object()) return {{"failed", std::to_string(reply->status) + " " + reply->body}};
        return body;
    }

    // The ids of the demo account's messages Gmail holds as sent.
    std::vector<std::string> sent_ids() {
        std::vector<std::string> ids;
        for (auto& id : server_.message_ids(demo)) {
            auto labels = server_.message_labels(demo, id);
            if (std::find(labels.begin(), labels.end(), "SENT") != labels.end()) ids.push_back(id);
        }
        return ids;
    }

    int count_requests(const std::string& path) {
        int n = 0;
        for (auto& request : server_.requests()) n += request.path == path;
        return n;
    }

    vantor::test::TempHome home_;
    vantor::testpeer::GmailTestServer server_;
    vantor::test::ScreenDriver screen_;
    pid_t app_ = 0;
    int runs_ = 0;
    int shots_ = 0;
    fs::path screens_, kept_screens_;
    Screenshot last_;
};


// The first launch up to the inbox: the sign-in runs through the test server's page, then the sheet after it
// waits for GO; the new account's inbox fills the list and its first thread the reader.
MainLayout UserDay::sign_in(Screenshot& inbox) {
    auto empty = screen_.grab();
    launch();
    auto sheet = wait_for_sheet(empty, "sign-in-sheet");
    EXPECT_TRUE(sheet) << log_text();
    if (!sheet) return {};
    EXPECT_EQ(count_requests("/o/oauth2/v2/auth"), 1);
    EXPECT_TRUE(press_go(*sheet)) << "the sheet stayed after GO";
    EXPECT_TRUE(wait_until([&] { return std::atoi(single("SELECT count(*) FROM CVTThread").c_str()) > 20; }, 60s))
        << log_text();
    // The window may still be placed or sized after the rows arrive: its box is read again at each look, and the
    // inbox counts as shown once the same box holds rows, folders and a page on two looks in a row.
    MainLayout ui;
    std::string parts;
    inbox = shot_when(
        "inbox",
        [&](const Screenshot& s) {
            auto window = main_window();
            if (!window) {
                parts = "no main window";
                return false;
            }
            bool moved = window->box.x != ui.window.x || window->box.y != ui.window.y ||
                         window->box.width != ui.window.width || window->box.height != ui.window.height;
            ui.window = window->box;
            double rows = std::min(s.ink(ui.row(0)), s.ink(ui.row(4)));
            double folders = s.ink(ui.sidebar().at(0, 40, 216, 160));
            double page = s.ink(ui.reader());
            char text[160];
            std::snprintf(text, sizeof text, "window %dx%d at %d,%d; ink: rows %.3f, folders %.3f, reader %.3f",
                          ui.window.width, ui.window.height, ui.window.x, ui.window.y, rows, folders, page);
            parts = text;
            // The folder names are thin text on a light sidebar: about one pixel in a hundred is ink.
            return !moved && rows > 0.01 && folders > 0.005 && page > 0.01;
        },
        60s);
    EXPECT_GT(ui.window.width, 0) << parts;
    if (HasFailure()) {
        std::string log = log_text();
        ADD_FAILURE() << "at the inbox: " << parts << "\nthe client's log ends:\n"
                      << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
    }
    EXPECT_EQ(single("SELECT count(*) FROM CVTAccount WHERE mail = 'demo@vantor.test'"), "1");
    return ui;
}

TEST_F(UserDay, FromTheFirstSignInToTheNextLaunch) {
    Screenshot inbox;
    MainLayout ui = sign_in(inbox);
    ASSERT_GT(ui.window.width, 0);
    auto window = main_window();

    // A thread of three messages ("Re: Book club", the fourth row): its newest message opens, the older ones
    // fold above it; a click on the oldest opens it too.
    screen_.click(ui.row(3).center_x(), ui.row(3).center_y());
    auto thread = shot_when("thread", [&](const Screenshot& s) {
        return s.difference(inbox, ui.reader()) > 0.05 && s.ink(ui.reader().at(0, 200, 400, 300)) > 0.02 && settled(s);
    });
    EXPECT_GE(std::atoi(single("SELECT count(*) FROM CVTMessage WHERE subject IN ('Book club', 'Re: Book club')").c_str()), 3);
    screen_.click(ui.reader().x + 200, ui.reader().y + 88);
    shot_when("older-message", [&](const Screenshot& s) {
        // The oldest message's card grows to show its header and text under it.
        return s.difference(thread, ui.reader().at(10, 100, 380, 150)) > 0.1;
    });

    // Archive with e, back with Control-Z: the row goes and comes back; Gmail loses and regains INBOX.
    int inbox_messages = labelled("INBOX");
    auto before_archive = shot("before-archive");
    // The list takes the keys back from the reader with a click on the selected row.
    screen_.click(ui.row(3).center_x(), ui.row(3).center_y());
    screen_.key(XK_e);
    EXPECT_TRUE(wait_until([&] { return labelled("INBOX") < inbox_messages; }, 20s)) << labelled("INBOX");
    shot_when("archived", [&](const Screenshot& s) { return s.difference(before_archive, ui.row(3)) > 0.1; });
    screen_.key(XK_z, vantor::test::ScreenDriver::control);
    // Gmail puts the whole thread back in the inbox, the answer sent from here included.
    EXPECT_TRUE(wait_until([&] { return labelled("INBOX") >= inbox_messages; }, 20s)) << labelled("INBOX");
    shot_when("undone", [&](const Screenshot& s) { return s.ink_difference(before_archive, ui.list()) < 0.005; });

    // Search for a word: Gmail is asked, the list shows what it found, a result opens in the reader.
    screen_.click(ui.search().center_x(), ui.search().center_y());
    screen_.type("Lisbon");
    EXPECT_TRUE(wait_until(
        [&] {
            for (auto& request : server_.requests()) {
                if (request.param("q").value_or("").find("Lisbon") != std::string::npos) return true;
            }
            return false;
        },
        20s));
    auto results = shot_when("search-results", [&](const Screenshot& s) {
        return s.difference(inbox, ui.list()) > 0.05 && s.ink(ui.row(0)) > 0.01;
    });
    screen_.click(ui.row(0).center_x(), ui.row(0).center_y());
    shot_when("search-result-open", [&](const Screenshot& s) { return s.difference(results, ui.reader()) > 0.05; });
    // The box's clear icon leaves search mode: the inbox comes back.
    screen_.click(ui.search().x + ui.search().width - 17, ui.search().center_y());
    shot_when("search-left", [&](const Screenshot& s) { return s.ink_difference(before_archive, ui.list()) < 0.005; });

    // The preferences (Control-comma): "Mark as Read" becomes "Mark on Click Delay 1s", stored at once.
    auto sidebar_before = screen_.grab();
    screen_.move(ui.row(0).center_x(), ui.row(0).center_y());
    screen_.key(XK_comma, vantor::test::ScreenDriver::control);
    auto prefs = shown_titled("Preferences", sidebar_before, "preferences", preference_toolbar_drawn);
    ASSERT_TRUE(prefs);
    Box p = prefs->box;
    // "Mark as Read": its list opens over the pane; the keys pick from it once it is drawn.
    auto general = screen_.grab();
    screen_.click(p.x + 305, p.y + 131);
    shot_when("mark-as-read-list", [&](const Screenshot& s) {
        return s.difference(general, p.at(150, 150, 350, 150)) > 0.05 && settled(s);
    });
    screen_.key(XK_Down);
    screen_.key(XK_Down);
    screen_.key(XK_Return);
    EXPECT_TRUE(wait_until(
        [&] {
            auto plist = file_text(root() / "Preferences/preference.plist");
            return plist.find("<key>pref_mark_as_read</key>\n\t<integer>2</integer>") != std::string::npos;
        },
        10s));
    shot("mark-as-read-1s");

    // The labels pane (Organize): "Important", hidden, is shown; the sidebar gains its row under All Mail.
    int visible_folders = std::atoi(single("SELECT count(*) FROM CVTFolder WHERE folder_visible = 1").c_str());
    screen_.click(p.x + 333, p.y + 27);
    shot_when("organize", [&](const Screenshot& s) { return s.ink(p.at(30, 260, 150, 20)) > 0.01 && settled(s); });
    screen_.click(p.x + 567, p.y + 268);
    EXPECT_TRUE(wait_until(
        [&] {
            return std::atoi(single("SELECT count(*) FROM CVTFolder WHERE folder_visible = 1").c_str()) ==
                   visible_folders + 1;
        },
        10s));
    screen_.click(p.x + 586, p.y + 27);
    ASSERT_TRUE(wait_until([&] { return !window_titled("Preferences"); }, 10s));
    shot_when("label-shown", [&](const Screenshot& s) {
        Box below_all_mail = ui.sidebar().at(0, 204, 216, 24);
        return s.difference(sidebar_before, below_all_mail) > 0.02;
    });

    // Marked read after one second: the unread dot of "Shop Deals #144" (second row) stays for that second.
    Box dot = ui.row(1).at(6, 36, 14, 14);
    auto red = [](int r, int g, int b) { return r > 180 && g < 90 && b < 110; };
    ASSERT_GT(screen_.grab().share(dot, red), 0.2) << "the second row is not unread";
    int unread_before = labelled("UNREAD");
    auto clicked = std::chrono::steady_clock::now();
    screen_.click(ui.row(1).center_x(), ui.row(1).center_y());
    std::this_thread::sleep_for(500ms);
    auto half = shot("half-a-second");
    int unread_half = labelled("UNREAD");
    // On a loaded machine this look may come after the second: only a look inside it can tell too early.
    if (std::chrono::steady_clock::now() - clicked < 900ms) {
        EXPECT_GT(half.share(dot, red), 0.2) << "marked read before the second";
        EXPECT_EQ(unread_half, unread_before);
    }
    EXPECT_TRUE(wait_until([&] { return labelled("UNREAD") < unread_before; }, 10s));
    EXPECT_GE(std::chrono::steady_clock::now() - clicked, 900ms);
    shot_when("marked-read", [&](const Screenshot& s) { return s.share(dot, red) < 0.01; });

    // Quit with Control-Q.
    auto before_quit = shot("before-quit");
    screen_.key(XK_q, vantor::test::ScreenDriver::control);
    ASSERT_EQ(wait_exit(20s), 0);

    // The next launch: no sign-in, the window as large as it was, the same folders and the inbox's list.
    server_.clear_requests();
    launch();
    // The window, or the launch's end: a launch that ends without one (another instance answered, or it failed)
    // is told with its status and the client's log at once, not as a window that never came.
    std::optional<ShownWindow> again;
    std::optional<int> ended;
    wait_until([&] { return (again = main_window()) || (ended = wait_exit(0ms)); }, 30s);
    ASSERT_TRUE(again) << (ended ? "the next launch ended with status " + std::to_string(*ended) : "no window in 30 s")
                       << "\nthe client's log:\n" << log_text();
    EXPECT_EQ(again->box.width, window->box.width);
    EXPECT_EQ(again->box.height, window->box.height);
    shot_when("next-launch", [&](const Screenshot& s) {
        return s.ink_difference(before_quit, ui.sidebar()) < 0.002 && s.ink_difference(before_quit, ui.list()) < 0.005;
    }, 30s);
    EXPECT_EQ(count_requests("/o/oauth2/v2/auth"), 0);
}

// Star, label and move the selected thread from the Messages menu of the menu bar.
TEST_F(UserDay, StarLabelAndMoveFromTheMenus) {
    Screenshot inbox;
    MainLayout ui = sign_in(inbox);
    ASSERT_GT(ui.window.width, 0);
    screen_.click(ui.row(3).center_x(), ui.row(3).center_y());
    shot_when("selected", [&](const Screenshot& s) { return s.difference(inbox, ui.reader()) > 0.05 && settled(s); });
    Box menu = ui.window.at(140, 80, 300, 500);
    // The menu bar may still be active from the last choice, and then a click only closes it: click again.
    auto open_messages_menu = [&](const std::string& step) {
        auto before = screen_.grab();
        for (int attempt = 0; attempt < 3; ++attempt) {
            screen_.click(ui.messages_menu().center_x(), ui.messages_menu().center_y());
            if (wait_until([&] { return screen_.grab().difference(before, menu) > 0.3; }, 3s)) break;
        }
        return shot_when(step, [&](const Screenshot& s) { return s.difference(before, menu) > 0.3 && settled(s); });
    };
    int starred = labelled("STARRED"), family = labelled("Label_2");
    int in_inbox = labelled("INBOX");

    // Messages > Mark as Starred: the reader's stars fill, Gmail stars the thread.
    open_messages_menu("messages-menu");
    auto before_star = screen_.grab();
    screen_.click(ui.window.x + 205, ui.window.y + 686);
    EXPECT_TRUE(wait_until([&] { return labelled("STARRED") > starred; }, 20s));
    shot_when("starred", [&](const Screenshot& s) { return s.difference(before_star, ui.reader().at(350, 60, 40, 220)) > 0.01; });

    // A submenu opens as the pointer rests on its item; a click opens it where it has not.
    auto open_submenu = [&](int y, const Box& first_item) {
        screen_.move(ui.window.x + 180, ui.window.y + y);
        if (!wait_until([&] { return screen_.grab().ink(first_item) > 0.01; }, 3s)) {
            screen_.click(ui.window.x + 180, ui.window.y + y);
        }
    };

    // Messages > Label... > Family: the label's chip comes to the reader, Gmail labels the thread.
    open_messages_menu("label-menu");
    open_submenu(583, ui.window.at(470, 610, 60, 18));
    auto labels = shot_when("label-submenu", [&](const Screenshot& s) {
        return s.ink(ui.window.at(470, 610, 60, 18)) > 0.01 && settled(s);
    });
    screen_.click(ui.window.x + 495, ui.window.y + 619);
    EXPECT_TRUE(wait_until([&] { return labelled("Label_2") > family; }, 20s));
    shot_when("labelled", [&](const Screenshot& s) { return s.difference(labels, ui.reader().at(10, 40, 300, 30)) > 0.01; });

    // Messages > Move To... > a label: the thread leaves the inbox.
    open_messages_menu("move-menu");
    auto before_move = screen_.grab();
    open_submenu(613, ui.window.at(470, 730, 60, 18));
    shot_when("move-submenu", [&](const Screenshot& s) { return s.ink(ui.window.at(470, 730, 60, 18)) > 0.01 && settled(s); });
    screen_.click(ui.window.x + 490, ui.window.y + 739);
    EXPECT_TRUE(wait_until([&] { return labelled("INBOX") < in_inbox; }, 20s));
    shot_when("moved", [&](const Screenshot& s) { return s.ink_difference(before_move, ui.row(3)) > 0.01; });
}

// A second account added from the preferences' Accounts pane: the sidebar gains "All Accounts", whose inbox
// holds the threads of both.
TEST_F(UserDay, ASecondAccountJoinsTheUnifiedInbox) {
    Screenshot inbox;
    MainLayout ui = sign_in(inbox);
    ASSERT_GT(ui.window.width, 0);
    screen_.move(ui.row(0).center_x(), ui.row(0).center_y());
    screen_.key(XK_comma, vantor::test::ScreenDriver::control);
    auto prefs = shown_titled("Preferences", inbox, "preferences", preference_toolbar_drawn);
    ASSERT_TRUE(prefs);
    Box p = prefs->box;
    auto general = screen_.grab();
    screen_.click(p.x + 146, p.y + 27);
    // The Accounts pane: the demo account's row, where the General pane has none.
    Box first_account = p.at(70, 85, 200, 20);
    auto accounts = shot_when("accounts-pane", [&](const Screenshot& s) {
        return s.ink_difference(general, first_account) > 0.01 && s.ink(first_account) > 0.01 && settled(s);
    });
    // The user picks the second account on Google's page. The account is stored before its sheet shows.
    server_.sign_in_as("second@vantor.test");
    screen_.click(p.x + 40, p.y + 423);
    auto sheet = wait_for_sheet(accounts, "second-sign-in-sheet");
    ASSERT_TRUE(sheet) << log_text();
    // The sheet lies over the preferences' title bar, where their close button is: it must be gone first.
    ASSERT_TRUE(press_go(*sheet)) << "the sheet stayed after GO";
    EXPECT_TRUE(wait_until(
        [&] { return single("SELECT count(*) FROM CVTAccount WHERE mail = 'second@vantor.test'") == "1"; }, 30s));
    Box second_account = p.at(70, 125, 200, 30);
    shot_when("accounts-pane-two", [&](const Screenshot& s) {
        return s.ink_difference(accounts, second_account) > 0.01 && settled(s);
    });
    screen_.click(p.x + 586, p.y + 27);
    ASSERT_TRUE(wait_until([&] { return !window_titled("Preferences"); }, 10s));
    // "All Accounts" leads the sidebar: its inbox lists both accounts' threads.
    auto sidebar = shot_when("both-accounts", [&](const Screenshot& s) {
        return s.difference(inbox, ui.sidebar().at(0, 0, 216, 100)) > 0.05 && settled(s);
    });
    // The header opens its group and already shows its inbox: the list may fill before the screen is looked
    // at, so nothing here is judged against a picture taken after the click. The group is open once its Inbox
    // row is where the demo account's header was and the account headers sit at the sidebar's foot.
    screen_.click(ui.sidebar().x + 100, ui.window.y + 92);
    Box all_inbox_row = ui.sidebar().at(0, 35, 216, 24);
    Box sidebar_foot = ui.sidebar().at(0, 440, 216, 78);
    shot_when("all-accounts", [&](const Screenshot& s) {
        return s.ink_difference(sidebar, all_inbox_row) > 0.01 && s.ink(sidebar_foot) > 0.005 && settled(s);
    });
    // Its inbox: rows of both accounts ("sender to account"), the first thread in the reader.
    screen_.click(ui.sidebar().x + 80, ui.window.y + 124);
    shot_when("all-accounts-inbox", [&](const Screenshot& s) {
        return s.ink_difference(sidebar, ui.list()) > 0.01 && s.ink(ui.row(1)) > 0.01 && s.ink(ui.reader()) > 0.01 &&
               s.ink(all_inbox_row) > 0.01 && settled(s);
    });
    EXPECT_EQ(single("SELECT count(*) FROM CVTAccount WHERE mail IN ('demo@vantor.test', 'second@vantor.test')"), "2");
}

// Reply with typed text, a recipient picked from the suggestions and an attachment, then send: the test server
// holds that one message, with the text, both recipients and the file. The text is typed as soon as the window
// shows, before its page has loaded: it reaches the body, and no key reaches the main window behind it.
TEST_F(UserDay, ReplyWithASuggestedRecipientAndAnAttachment) {
    Screenshot inbox;
    MainLayout ui = sign_in(inbox);
    ASSERT_GT(ui.window.width, 0);
    auto sent_before = sent_ids();
    vantor::test::TempDir files;
    std::ofstream(files.path() / "agenda.txt") << "Book club agenda\n";

    int inbox_messages = labelled("INBOX");
    auto composer = open_reply(ui);
    ASSERT_TRUE(composer) << "no reply window";
    Box c = composer->box;
    screen_.type("See you on Tuesday.");
    composer = placed_window("Re: Book club");
    ASSERT_TRUE(composer);
    c = composer->box;
    // The line under the editor's toolbar shows the text once the page draws.
    Box first_line = c.at(25, 190, 400, 40);
    auto typed = shot_when("typed", [&](const Screenshot& s) { return s.ink(first_line) > 0.01 && settled(s); }, 60s);
    EXPECT_EQ(labelled("INBOX"), inbox_messages) << "a typed key archived a thread in the main window";

    // To: a few letters bring the suggestions under the row; Down and Return pick the first, a valid address.
    Box to_row = c.at(30, 85, c.width - 60, 25);
    Box under_to = c.at(60, 112, 500, 120);
    // A click on the row right of its tokens puts the caret after them.
    screen_.click(c.x + c.width - 80, c.y + 96);
    screen_.type("ine");
    shot_when("suggestions", [&](const Screenshot& s) { return s.difference(typed, under_to) > 0.05 && settled(s); });
    screen_.key(XK_Down);
    screen_.key(XK_Return);
    auto red = [](int r, int g, int b) { return r > 180 && g < 90 && b < 110; };
    auto picked = shot_when("recipient-picked", [&](const Screenshot& s) {
        // The row's caret blinks: the row is looked at for the new token, not for a still picture.
        return s.difference(typed, to_row) > 0.01 && s.share(to_row, red) == 0;
    });

    // Attach Files... (Shift-Control-A): the file chooser takes a typed path; the strip shows the file.
    screen_.key(XK_a, vantor::test::ScreenDriver::shift | vantor::test::ScreenDriver::control);
    // The chooser is the largest dialog over the composer (a pop-up the suggestions left may still be mapped); it
    // is acted on once placed, sized and drawn, never by the box it had when first mapped.
    auto find_chooser = [&]() -> std::optional<ShownWindow> {
        std::optional<ShownWindow> largest;
        for (auto& window : screen_.windows_of(app_)) {
            if (!window.transient || window.title == "Re: Book club") continue;
            if (!largest || window.box.width * window.box.height > largest->box.width * largest->box.height)
                largest = window;
        }
        return largest;
    };
    // Drawn: its few labels and buttons on a light ground leave little ink, but some.
    auto chooser = shown_window(find_chooser, picked, "file-chooser",
                                [](const Screenshot& s, const Box& box) { return s.ink(box) > 0.002; }, 60s);
    ASSERT_TRUE(chooser) << "the file chooser never showed";
    screen_.move(chooser->box.center_x(), chooser->box.center_y());
    screen_.key(XK_l, vantor::test::ScreenDriver::control);
    screen_.type((files.path() / "agenda.txt").string() + "\n");
    ASSERT_TRUE(wait_until([&] { return !find_chooser(); }, 60s));
    // The strip sits under the page, on the part of the window the screen shows.
    Box strip = c.at(20, 420, 400, 260);
    shot_when("attached", [&](const Screenshot& s) { return s.difference(picked, strip) > 0.02 && settled(s); });

    // Send (Control-Return): after the 5 seconds in which it can be cancelled, Gmail holds one more sent message,
    // the reply with its text, both recipients and the file.
    screen_.move(c.center_x(), c.center_y());
    screen_.key(XK_Return, vantor::test::ScreenDriver::control);
    EXPECT_TRUE(wait_until([&] { return sent_ids().size() == sent_before.size() + 1; }, 30s));
    std::this_thread::sleep_for(2s);
    auto sent = sent_ids();
    ASSERT_EQ(sent.size(), sent_before.size() + 1);
    std::string id;
    for (auto& each : sent) {
        if (std::find(sent_before.begin(), sent_before.end(), each) == sent_before.end()) id = each;
    }
    // The client's own calls may have used up the account's rate for the moment: the read waits its turn.
    nlohmann::json message;
    wait_until([&] { return (message = server_get("/messages/" + id + "?format=full")).contains("payload"); }, 20s);
    ASSERT_TRUE(message.contains("payload")) << message.dump();
    EXPECT_NE(message.value("snippet", "").find("See you on Tuesday."), std::string::npos) << message.dump();
    std::string to;
    for (const auto& header : message["payload"].value("headers", nlohmann::json::array())) {
        if (header.value("name", "") == "To") to = header.value("value", "");
    }
    EXPECT_NE(to.find("jon@berg.example"), std::string::npos) << to;
    EXPECT_NE(to.find("ines@example.pt"), std::string::npos) << to;
    EXPECT_NE(message.dump().find("\"filename\":\"agenda.txt\""), std::string::npos) << message.dump();
    shot_when("sent", [&](const Screenshot&) { return !window_titled("Re: Book club"); });
}

// The session ends (SIGTERM, as at log-out) right after words were typed in a reply, before the composer's next
// auto-save: the words are kept in the reply's draft, and the program ends cleanly.
TEST_F(UserDay, WordsTypedRightBeforeTheSessionEndsAreKeptInTheDraft) {
    Screenshot inbox;
    MainLayout ui = sign_in(inbox);
    ASSERT_GT(ui.window.width, 0);
    auto composer = open_reply(ui);
    ASSERT_TRUE(composer) << "no reply window";
    Box c = composer->box;
    auto drafts_holding = [&](const std::string& words) {
        return single("SELECT count(*) FROM CVTMessage WHERE local_draft = 1 AND html LIKE '%" + words + "%'");
    };
    // The first words reach the draft with an auto-save: the next one is seconds away.
    screen_.type("First words.");
    ASSERT_TRUE(wait_until([&] { return drafts_holding("First words.") == "1"; }, 30s)) << log_text();
    auto saved = shot("first-words-saved");
    composer = placed_window("Re: Book club");
    ASSERT_TRUE(composer);
    c = composer->box;
    screen_.type(" Last words");
    Box first_line = c.at(25, 190, 400, 40);
    shot_when("last-words", [&](const Screenshot& s) { return s.difference(saved, first_line) > 0.01 && settled(s); });
    kill(app_, SIGTERM);
    ASSERT_EQ(wait_exit(30s), 0) << log_text();
    EXPECT_EQ(drafts_holding("Last words"), "1") << log_text();
}

}  // namespace
