#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <elf.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "FileText.h"
#include "LaunchedProgram.h"
#include "TempHome.h"

using namespace vantor::test;
namespace fs = std::filesystem;

namespace {

// Runs a tool to its end: its exit status and what it printed.
std::pair<int, std::string> run_tool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    g_autofree gchar* out = nullptr;
    g_autofree gchar* err = nullptr;
    gint status = -1;
    g_autoptr(GError) error = nullptr;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status, &error))
        return {-1, error->message};
    return {g_spawn_check_wait_status(status, nullptr) ? 0 : 1, std::string(out ? out : "") + (err ? err : "")};
}

// The one install command puts the program, the files it reads, its desktop entry, icons and metainfo into the
// prefix as the desktop's tools accept them, and the installed program reads its own copy of its pages and
// takes mailto: links as the desktop's mail handler.
TEST(Launch, AnInstalledCopyIsWhatTheDesktopAcceptsAndReadsItsOwnFiles) {
    vantor::test::TempHome home;
    fs::path prefix = home.path() / "prefix";
    auto [installed, install_log] = run_tool({VANTOR_CMAKE_COMMAND, "--install", VANTOR_BUILD_DIR, "--prefix", prefix.string()});
    ASSERT_EQ(installed, 0) << install_log;

    fs::path entry = prefix / "share/applications/org.vantor.MailVantor.desktop";
    auto [entry_status, entry_log] = run_tool({"desktop-file-validate", entry.string()});
    EXPECT_EQ(entry_status, 0) << entry_log;
    EXPECT_EQ(entry_log, "");
    auto [info_status, info_log] =
        run_tool({"appstreamcli", "validate", "--no-net", (prefix / "share/metainfo/org.vantor.MailVantor.metainfo.xml").string()});
    EXPECT_EQ(info_status, 0) << info_log;

    g_autoptr(GKeyFile) keys = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(keys, entry.c_str(), G_KEY_FILE_NONE, nullptr));
    auto value = [&](const char* group, const char* key) {
        g_autofree gchar* text = g_key_file_get_string(keys, group, key, nullptr);
        return std::string(text ? text : "");
    };
    EXPECT_EQ(value("Desktop Entry", "MimeType"), "x-scheme-handler/mailto;");
    EXPECT_EQ(value("Desktop Entry", "Icon"), "org.vantor.MailVantor");
    EXPECT_EQ(value("Desktop Entry", "Actions"), "get-new-mail;compose-new-message;show-main-window;");
    EXPECT_EQ(value("Desktop Action compose-new-message", "Exec"), "mail-vantor --compose");
    // Launched by its command line (no D-Bus activation): the program the entry names is installed.
    EXPECT_EQ(value("Desktop Entry", "DBusActivatable"), "");
    auto program = prefix / "bin" / value("Desktop Entry", "Exec").substr(0, value("Desktop Entry", "Exec").find(' '));
    EXPECT_EQ(access(program.c_str(), X_OK), 0) << program;
    // A position-independent program: the system loads it at a random address like its libraries.
    Elf64_Ehdr header{};
    std::ifstream(program, std::ios::binary).read(reinterpret_cast<char*>(&header), sizeof header);
    EXPECT_EQ(header.e_type, ET_DYN) << program << " is not position-independent";

    for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        auto png = prefix / "share/icons/hicolor" / (std::to_string(size) + "x" + std::to_string(size)) / "apps/org.vantor.MailVantor.png";
        int width = 0, height = 0;
        EXPECT_TRUE(gdk_pixbuf_get_file_info(png.c_str(), &width, &height)) << png;
        EXPECT_EQ(width, size);
        EXPECT_EQ(height, size);
    }
    EXPECT_TRUE(fs::exists(prefix / "share/icons/hicolor/scalable/apps/org.vantor.MailVantor.svg"));

    // The installed program copies its page files from the installed copy, not from the tree it was built from.
    fs::path installed_css = prefix / "share/mail-vantor/reader/reader.css";
    ASSERT_TRUE(fs::exists(installed_css));
    std::ofstream(installed_css, std::ios::app) << "\n/* installed copy */\n";
    fs::path logs = home.path() / ".local/state/mail-vantor/logs";
    pid_t first = launch({}, program.string());
    ASSERT_TRUE(wait_for_log(logs, "[1] app_did_finish_launching", 30s)) << read_logs(logs);
    auto shown_css = vantor::test::file_text(home.path() / ".local/share/VantorOSX7/Render/1/Assets/reader.css");
    EXPECT_NE(shown_css.find("/* installed copy */"), std::string::npos);
    EXPECT_GT(fs::file_size(home.path() / ".local/share/VantorOSX7/RenderComposer/1/Assets/composer.js"), 100u);

    pid_t second = launch({"mailto:bob@example.com?subject=Hello"}, program.string());
    EXPECT_EQ(wait_exit(second, 60s), 0);
    EXPECT_TRUE(wait_for_log(logs, "[1] app_del_compose_mailto\n", 30s)) << read_logs(logs);
    kill(first, SIGTERM);
    EXPECT_EQ(wait_exit(first, 60s), 0);
}

}  // namespace
