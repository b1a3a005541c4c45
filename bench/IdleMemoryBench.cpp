// Resident memory of the idle client after its first sync, beside a plain GTK4 + WebKitGTK program showing the
// same page. The client runs as the demo runs it (its own process against the Gmail test server with the sample
// mailbox, in a temporary home, tokens in memory); once the inbox is stored and the reader has shown its page,
// it is left idle and its memory read. Then this program runs again as the plain one: a window of the client's
// size holding one web view given the reader's page. Each side counts its process and the web processes it
// started (their resident memory summed; the proportional share printed beside). Needs a display and a session
// bus; without them it runs itself again under xvfb-run and dbus-run-session.
//   bench_idle_memory [idle seconds]
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "BenchSupport.h"
#include "DemoServices.h"
#include "ProcessTree.h"
#include "GmailTestServer.h"
#include "SheetCloser.h"
#include "TempHome.h"

extern char** environ;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using bench::file_text;
using bench::spawn;
using bench::stop;
using bench::tree_memory;

std::string logs_text(const fs::path& folder) {
    std::string all;
    std::error_code ec;
    for (auto& entry : fs::directory_iterator(folder, ec)) all += file_text(entry.path());
    return all;
}

// The newest page the reader wrote.
std::optional<fs::path> newest_page(const fs::path& render) {
    std::optional<fs::path> newest;
    fs::file_time_type when{};
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(render, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->path().extension() != ".html" || it->path().filename().string().starts_with(".")) continue;
        if (!newest || it->last_write_time() > when) {
            newest = it->path();
            when = it->last_write_time();
        }
    }
    return newest;
}

template <class Done>
bool wait_for(Done done, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// The plain program: one window of the given size with one web view showing the page; says "shown" once loaded.
int plain_program(const char* page, int width, int height) {
    gtk_init();
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    GtkWidget* view = webkit_web_view_new();
    gtk_window_set_child(GTK_WINDOW(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                         if (event != WEBKIT_LOAD_FINISHED) return;
                         std::printf("shown\n");
                         std::fflush(stdout);
                     }),
                     nullptr);
    auto html = file_text(page);
    auto base = "file://" + fs::path(page).parent_path().string() + "/";
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html.c_str(), base.c_str());
    gtk_window_present(GTK_WINDOW(window));
    while (true) g_main_context_iteration(nullptr, TRUE);
}


}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "plain") return plain_program(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    setenv("GTK_A11Y", "none", 0);
    if (!std::getenv("DISPLAY")) return bench::rerun_under_xvfb(argc, argv);
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        return bench::rerun_under("VANTOR_BENCH_UNDER_DBUS", {"dbus-run-session", "--"}, argc, argv);
    int idle = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;

    vantor::test::TempHome home;
    vantor::testpeer::GmailTestServer server;
    server.load_mailbox(vantor::testpeer::GmailTestServer::sample_mailbox());
    server.start();
    bench::write_services(home.path(), server.base_url(), true);
    fs::path logs = home.path() / ".local/state/mail-vantor/logs";
    fs::path render = home.path() / ".local/share/VantorOSX7/Render";

    pid_t client = spawn({VANTOR_APP_BINARY});
    if (!client) return std::perror("client"), 1;
    // The sign-in's sheet is closed as a user would; the first sync has stored the inbox once a refresh says so.
    bool synced = wait_for([&] {
        vantor::test::close_sheets_of(client);
        return logs_text(logs).find("refresh_stored INBOX") != std::string::npos;
    }, 50s);
    if (!synced) {
        std::fprintf(stderr, "the client did not sync within 50 s\n%s\n", logs_text(logs).c_str());
        stop(client);
        return 1;
    }
    auto page = wait_for([&] { return newest_page(render).has_value(); }, 20s) ? newest_page(render) : std::nullopt;
    std::this_thread::sleep_for(std::chrono::seconds(idle));
    auto subject = tree_memory(client);
    // The reader's page the client shows, copied beside its own folder's files for the plain program.
    page = newest_page(render);
    stop(client);
    if (!page) {
        std::fprintf(stderr, "the client wrote no reader page\n");
        return 1;
    }

    pid_t plain = 0;
    FILE* plain_out = popen(("'" + std::string(argv[0]) + "' plain '" + page->string() + "' 1100 700 & echo pid $!").c_str(), "r");
    double plain_pid = 0;
    if (!plain_out || std::fscanf(plain_out, "pid %lf\n", &plain_pid) != 1) return std::fprintf(stderr, "no plain program\n"), 1;
    plain = static_cast<pid_t>(plain_pid);
    char line[64] = {};
    bool shown = std::fgets(line, sizeof line, plain_out) && std::string(line).starts_with("shown");
    if (shown) std::this_thread::sleep_for(std::chrono::seconds(idle));
    auto baseline = tree_memory(plain);
    kill(plain, SIGTERM);
    pclose(plain_out);
    if (!shown) return std::fprintf(stderr, "the plain program showed nothing\n"), 1;

    std::printf("idle client after its first sync (%d s idle, page %s)\n", idle, page->filename().c_str());
    std::printf("%-40s %10.1f MiB (%zu processes, proportional %.1f MiB) | plain GTK4 + WebKitGTK %8.1f MiB "
                "(%zu processes, proportional %.1f MiB) | ratio %5.2fx (goal <= 1.3x) %s\n",
                "resident memory", subject.rss_mib, subject.processes, subject.pss_mib, baseline.rss_mib,
                baseline.processes, baseline.pss_mib, subject.rss_mib / baseline.rss_mib,
                subject.rss_mib / baseline.rss_mib <= 1.3 ? "ok" : "OVER");
    std::printf("client's processes:\n%splain program's processes:\n%s", subject.breakdown.c_str(),
                baseline.breakdown.c_str());
    return 0;
}
