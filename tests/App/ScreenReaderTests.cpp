// The real client as a screen reader meets it: its windows walked over AT-SPI (the accessibility bus of the
// test's own session) find every control by its role and name, the folders and the threads as list rows
// named by what they draw (unread and starred in words), the selection as a state, the focused row in its
// list's description, and the reader's page and the composer's editor as documents.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "GmailTestServer.h"
#include "Keyring.h"
#include "LaunchedProgram.h"
#include "SheetCloser.h"
#include "TempHome.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using vantor::test::launch;
using vantor::test::read_logs;
using vantor::test::wait_exit;
using vantor::test::wait_for_log;

// The accessible tree of the process once its window titled so is there and, given a list's name, that list
// shows named rows with one selected and says it in its description (at most a minute). The walk script waits on
// the program's change events: nothing else tells a reader when drawn rows arrive.
json walk(pid_t pid, const std::string& title, const std::string& list = {}) {
    std::string command = "/usr/bin/python3 " + std::string(VANTOR_ATSPI_WALK) + " " + std::to_string(pid) + " '" +
                          title + "'" + (list.empty() ? "" : " '" + list + "'") + " 60";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[65536];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return json::parse(out, nullptr, false);
}

const json* find(const json& node, const std::function<bool(const json&)>& test) {
    if (test(node)) return &node;
    if (!node.contains("children")) return nullptr;
    for (const auto& child : node["children"])
        if (auto* found = find(child, test)) return found;
    return nullptr;
}

void find_all(const json& node, const std::function<bool(const json&)>& test, std::vector<const json*>& out) {
    if (test(node)) out.push_back(&node);
    if (!node.contains("children")) return;
    for (const auto& child : node["children"]) find_all(child, test, out);
}

bool has_state(const json& node, const std::string& state) {
    for (const auto& s : node.value("states", json::array()))
        if (s == state) return true;
    return false;
}

const json* named(const json& within, const std::string& role, const std::string& name) {
    return find(within, [&](const json& n) { return n["role"] == role && n["name"] == name; });
}

// The controls a person acts on: each must say what it is.
const std::vector<std::string> control_roles = {"push button", "toggle button", "check box", "radio button", "text",
                                                "entry", "password text", "combo box", "list item", "menu item",
                                                "spin button", "slider", "link", "list", "document text", "document web",
                                                "document frame"};

// GTK names an object by its type when nothing else names it.
bool type_name(const std::string& name) {
    return name.empty() || name.starts_with("gtkmm__") || name.starts_with("WebKit") ||
           (name.starts_with("Gtk") && name.size() > 3 && std::isupper(static_cast<unsigned char>(name[3])));
}

// Every shown control of the window without a name, as "role" lines.
std::string unnamed_controls(const json& window) {
    std::vector<const json*> unnamed;
    find_all(window, [](const json& n) {
        std::string role = n["role"];
        return std::find(control_roles.begin(), control_roles.end(), role) != control_roles.end() &&
               type_name(n["name"]);
    }, unnamed);
    std::string out;
    for (auto* n : unnamed) out += (*n)["role"].get<std::string>() + " " + (*n)["description"].get<std::string>() + "\n";
    return out;
}

std::vector<std::string> row_names(const json& list) {
    std::vector<std::string> names;
    for (const auto& child : list["children"])
        if (child["role"] == "list item") names.push_back(child["name"]);
    return names;
}

// A window of the application by its title.
const json* window(const json& app, const std::string& title) {
    if (!app.contains("children")) return nullptr;
    for (const auto& shown : app["children"])
        if (shown["name"] == title) return &shown;
    return nullptr;
}

class ScreenReader : public ::testing::Test {
protected:
    vantor::test::TempHome home;
    vantor::testpeer::GmailTestServer server;
    fs::path logs = home.path() / ".local/state/mail-vantor/logs";
    pid_t app = 0;

    void SetUp() override {
        ASSERT_TRUE(vantor::test::start_keyring()) << "no keyring in this session";
        server.load_mailbox(vantor::testpeer::GmailTestServer::sample_mailbox());
        // The newest thread, so that it is a shown row: unread and starred.
        vantor::testpeer::NewMessage news;
        news.rfc822 = "From: Ann Lee <ann@example.com>\r\nTo: demo@vantor.test\r\nSubject: Garden party\r\n"
                      "Date: Mon, 1 Jun 2026 10:00:00 +0000\r\nMessage-ID: <garden@example.com>\r\n\r\nCome along\r\n";
        news.label_ids = {"INBOX", "UNREAD", "STARRED"};
        news.internal_date_ms = 1780308000000;
        server.add_message("demo@vantor.test", news);
        ASSERT_TRUE(server.start());
        vantor::test::point_at_test_server(home.path(), server.base_url());
    }
    void TearDown() override {
        if (app <= 0) return;
        kill(app, SIGTERM);
        if (!wait_exit(app, 20s)) kill(app, SIGKILL);
    }

    // The client signed in to the sample mailbox, the sign-in's sheet closed.
    void start_signed_in() {
        app = launch();
        ASSERT_TRUE(wait_for_log(logs, "[1] app_post_load_interface", 30s)) << read_logs(logs);
        EXPECT_GT(vantor::test::close_sheets_when_shown(app, 30s), 0) << "no sheet after the sign-in";
    }
};

TEST_F(ScreenReader, MainWindowAndComposerNameEveryControlAndExposeTheRows) {
    start_signed_in();
    json tree = walk(app, "Mail Vantor", "Messages");
    ASSERT_FALSE(tree.is_discarded());
    auto* main = window(tree, "Mail Vantor");
    ASSERT_TRUE(main) << tree.dump(1);
    EXPECT_EQ(unnamed_controls(*main), "");

    // The sidebar's rows: each folder by its name and total, the selected one as a state and in the list's
    // description (what a reader says of the list when it takes the keys).
    auto* folders = named(*main, "list", "Folders");
    ASSERT_TRUE(folders);
    auto* inbox = find(*folders, [](const json& n) { return n["role"] == "list item" && n["name"].get<std::string>().starts_with("Inbox, "); });
    ASSERT_TRUE(inbox) << folders->dump(1);
    EXPECT_TRUE(has_state(*inbox, "selected"));
    EXPECT_EQ((*folders)["description"], (*inbox)["name"]);
    EXPECT_TRUE(named(*folders, "push button", "demo@vantor.test")) << "the account's group header";

    // The message list's rows: sender, subject, date, then the marks a colour alone would show.
    auto* messages = named(*main, "list", "Messages");
    ASSERT_TRUE(messages);
    auto rows = row_names(*messages);
    ASSERT_GE(rows.size(), 5u);
    EXPECT_TRUE(rows[0].starts_with("Ann Lee, Garden party, Jun 1") && rows[0].ends_with(", unread, starred")) << rows[0];
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const std::string& row) { return row.find("unread") == std::string::npos; }))
        << "a read row among " << testing::PrintToString(rows);
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Shop Deals, Shop Deals #144: Book club, Jun 1, 2024, unread"), rows.end());
    const auto& first = (*messages)["children"][0];
    EXPECT_TRUE(has_state(first, "selected"));
    EXPECT_FALSE(has_state((*messages)["children"][1], "selected"));
    EXPECT_EQ((*messages)["description"], first["name"]);

    // The header bar's picture buttons by their actions, the search box by its label, the reader's page.
    for (const char* action : {"New Message", "Reply", "Archive", "Trash"}) EXPECT_TRUE(named(*main, "push button", action)) << action;
    EXPECT_TRUE(named(*main, "text", "Search"));
    EXPECT_TRUE(named(*main, "document text", "Message"));

    // A second launch hands a new message over: the composer opens.
    EXPECT_EQ(wait_exit(launch({"--compose"}), 60s), 0);
    tree = walk(app, "New Message");
    auto* composer = window(tree, "New Message");
    ASSERT_TRUE(composer) << tree.dump(1);
    EXPECT_EQ(unnamed_controls(*composer), "");
    auto* send = named(*composer, "push button", "Send");
    ASSERT_TRUE(send);
    EXPECT_FALSE(has_state(*send, "enabled")) << "no recipient yet";
    EXPECT_TRUE(named(*composer, "push button", "From: demo@vantor.test"));
    auto* to = named(*composer, "text", "To");
    ASSERT_TRUE(to);
    EXPECT_TRUE(has_state(*to, "focused"));
    EXPECT_TRUE(named(*composer, "text", "Subject"));
    EXPECT_TRUE(named(*composer, "push button", "Show Cc, Bcc and Reply To"));
    for (const char* tool : {"Formatting", "Insert Link", "Insert Image", "Attach Files"})
        EXPECT_TRUE(named(*composer, "push button", tool)) << tool;
    EXPECT_TRUE(named(*composer, "document text", "Message body"));
    EXPECT_TRUE(named(*composer, "list", "Attachments"));
}

}  // namespace
