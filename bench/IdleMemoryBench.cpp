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
#include "GmailTestServer.h"
#include "SheetCloser.h"
#include "TempHome.h"

extern char** environ;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string file_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The process and every process below it.
std::vector<pid_t> process_tree(pid_t root) {
    std::vector<pid_t> tree{root};
    for (std::size_t at = 0; at < tree.size(); ++at) {
        for (auto& entry : fs::directory_iterator("/proc")) {
            auto name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            auto close = line.rfind(')');
            if (close == std::string::npos) continue;
            char state = 0;
            int parent = 0;
            if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == tree[at])
                tree.push_back(std::stoi(name));
        }
    }
    return tree;
}

struct Memory {
    double rss_mib = 0, pss_mib = 0;
    std::size_t processes = 0;
    std::string breakdown;  // one "name rss/pss" entry per process
};

Memory tree_memory(pid_t root) {
    Memory memory;
    for (pid_t pid : process_tree(root)) {
        auto proc = "/proc/" + std::to_string(pid) + "/";
        double rss = bench::status_field("VmRSS:", proc + "status");
        if (rss <= 0) continue;
        double pss = bench::status_field("Pss:", proc + "smaps_rollup");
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

pid_t spawn(std::vector<std::string> args) {
    pid_t pid = 0;
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 0;
    return pid;
}

void stop(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(50ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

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

void write_services(const fs::path& home, const std::string& base) {
    fs::path prefs = home / ".local/share/VantorOSX7/Preferences";
    fs::create_directories(prefs);
    std::ofstream(prefs / "services.ini")
        << "[google]\ngmail_base_url=" << base << "\nauthorization_url=" << base << "/o/oauth2/v2/auth\ntoken_url=" << base
        << "/token\nrevocation_url=" << base << "/revoke\nuserinfo_url=" << base << "/oauth2/v1/userinfo\ncalendar_base_url="
        << base << "/calendar/v3\nclient_id=demo-client.apps.vantor.test\n\n[sign_in]\nbrowser=fetch\ntoken_store=memory\n\n"
        << "[local_info]\ndyn_ip_url=" << base << "/local-info/check_ip.cgi\nmy_ip_url=" << base
        << "/local-info/myip\ngeolocation_url=" << base << "/local-info/geo\ngeolocation_api_key=demo-key\n";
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
    write_services(home.path(), server.base_url());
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
