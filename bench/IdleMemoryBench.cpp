// Proportional memory (PSS) of the idle client, all its processes summed (the program and the web and network
// processes WebKit started), beside a plain GTK4 + WebKitGTK program showing the same page; and again once its store
// holds 10,000 more messages. The client runs as the demo runs it (its own process against the Gmail test server
// with the sample mailbox, in a temporary home, tokens in a keyring of its own): a first launch signs in and syncs;
// then warm launches, each left idle after its refresh before its memory is read: one with the sample mailbox and,
// after 10,000 generated messages were put into its store (threads of ten in the inbox), one more. Then this
// program runs again as the plain one: a window of the client's size holding one web view given the reader's page.
// Needs a display and a session bus; without them it runs itself again under xvfb-run and dbus-run-session.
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
#include "Keyring.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Model/VantorModel.h"
#include "Store/Threads/CVTThreadUtility.h"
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


// How many refreshes of the inbox the client's logs tell of.
std::size_t inbox_refreshes(const fs::path& logs) {
    auto text = logs_text(logs);
    std::size_t count = 0;
    for (auto at = text.find("refresh_stored INBOX"); at != std::string::npos; at = text.find("refresh_stored INBOX", at + 1))
        ++count;
    return count;
}

// Starts the client, waits for its inbox's refresh (closing the sign-in's sheet as a user would), leaves it idle,
// reads its memory and ends it. Nothing when it did not refresh within the limit.
std::optional<bench::TreeMemory> idle_client(const fs::path& logs, int idle, std::chrono::seconds limit) {
    auto before = inbox_refreshes(logs);
    pid_t client = spawn({VANTOR_APP_BINARY});
    if (!client) return std::perror("client"), std::nullopt;
    bool refreshed = wait_for([&] {
        vantor::test::close_sheets_of(client);
        return inbox_refreshes(logs) > before;
    }, limit);
    std::optional<bench::TreeMemory> memory;
    if (refreshed) {
        std::this_thread::sleep_for(std::chrono::seconds(idle));
        memory = tree_memory(client);
    } else {
        std::fprintf(stderr, "the client did not refresh its inbox within %lld s\n%s\n", static_cast<long long>(limit.count()),
                     logs_text(logs).c_str());
    }
    stop(client);
    return memory;
}

// Puts `count` generated messages, ten to a thread, into the inbox of the stored account of `mail`, the newest a
// minute old, the way a refresh stores them. False when the store holds no such account.
bool add_stored_messages(const fs::path& file, const std::string& mail, int count) {
    using namespace vantor;
    auto store = os::ObjectStore::open({file, vantor_model(), {}});
    bool added = store->perform_and_wait([&](os::Transaction& t) {
        auto account = t.fetch_one<CVTAccount>(os::fetch_of<CVTAccount>().where(CVTAccount::k_mail == mail));
        if (!account) return false;
        std::shared_ptr<CVTFolder> inbox;
        for (auto& folder : account->folders()) {
            if (folder->folderType() == raw_value(folder_type::inbox)) inbox = folder;
        }
        if (!inbox) return false;
        auto now = std::chrono::system_clock::now();
        for (int n = 0; n < count; ++n) {
            auto m = t.create<CVTMessage>();
            std::string id = "bench" + std::to_string(n);
            m->set_gmailMessageId(id);
            m->set_gmailThreadId("bench-thread" + std::to_string(n / 10));
            m->set_subject("Generated subject " + std::to_string(n / 10));
            m->set_snippet("A snippet of generated message " + std::to_string(n) + ", as long as a preview line runs");
            m->set_date(now - std::chrono::minutes(1 + count - n));
            m->set_account(account);
            m->add_to_folders(inbox);
            CVTThreadUtility::attach_message_to_thread(account, m, t);
        }
        return true;
    });
    store->close();
    return added;
}

// The messages and threads of the account's inbox in the store.
std::pair<std::size_t, std::size_t> inbox_counts(const fs::path& file, const std::string& mail) {
    using namespace vantor;
    auto store = os::ObjectStore::open({file, vantor_model(), {}});
    auto counts = store->perform_and_wait([&](os::Transaction& t) {
        std::pair<std::size_t, std::size_t> found{0, 0};
        auto account = t.fetch_one<CVTAccount>(os::fetch_of<CVTAccount>().where(CVTAccount::k_mail == mail));
        if (!account) return found;
        for (auto& folder : account->folders()) {
            if (folder->folderType() == raw_value(folder_type::inbox))
                found = {folder->messages().size(), folder->threads().size()};
        }
        return found;
    });
    store->close();
    return counts;
}

void print_memory(const char* name, const bench::TreeMemory& memory) {
    std::printf("%-44s %8.1f MiB proportional (%zu processes, resident %.1f MiB)\n", name, memory.pss_mib,
                memory.processes, memory.rss_mib);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "plain") return plain_program(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    setenv("GTK_A11Y", "none", 0);
    if (!std::getenv("DISPLAY")) return bench::rerun_under_xvfb(argc, argv);
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        return bench::rerun_under("VANTOR_BENCH_UNDER_DBUS", {"dbus-run-session", "--"}, argc, argv);
    int idle = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;

    if (!vantor::test::start_keyring()) return std::fprintf(stderr, "no keyring in this session\n"), 1;
    constexpr int added_messages = 10000;
    const std::string mail = "demo@vantor.test";

    vantor::test::TempHome home;
    vantor::testpeer::GmailTestServer server;
    server.load_mailbox(vantor::testpeer::GmailTestServer::sample_mailbox());
    server.start();
    bench::write_services(home.path(), server.base_url(), false);
    fs::path root = home.path() / ".local/share/VantorOSX7";
    fs::path logs = home.path() / ".local/state/mail-vantor/logs";
    fs::path render = root / "Render";

    // The first launch signs in and stores the inbox; the figures are of warm launches, as the client usually starts.
    if (!idle_client(logs, 1, 60s)) return 1;
    auto sample = idle_client(logs, idle, 60s);
    if (!sample) return 1;
    auto page = newest_page(render);
    if (!page) {
        std::fprintf(stderr, "the client wrote no reader page\n");
        return 1;
    }
    if (!add_stored_messages(root / "Database/VantorOSX.sqlite", mail, added_messages))
        return std::fprintf(stderr, "the client's store holds no account %s\n", mail.c_str()), 1;
    auto large = idle_client(logs, idle, 120s);
    if (!large) return 1;
    auto [inbox_messages, inbox_threads] = inbox_counts(root / "Database/VantorOSX.sqlite", mail);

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

    auto subject = *sample;
    double to_plain = subject.pss_mib / baseline.pss_mib, growth = large->pss_mib / subject.pss_mib;
    std::printf("idle client after a warm launch (%d s idle, page %s)\n", idle, page->filename().c_str());
    print_memory("client, sample mailbox", subject);
    print_memory("client, 10,000 more messages stored", *large);
    std::printf("  (its inbox held %zu messages in %zu threads after that launch)\n", inbox_messages, inbox_threads);
    print_memory("plain GTK4 + WebKitGTK program", baseline);
    std::printf("%-44s %8.2fx (goal <= 1.3x) %s\n", "sample mailbox beside the plain program", to_plain,
                to_plain <= 1.3 ? "ok" : "OVER");
    std::printf("%-44s %8.2fx (goal <= 1.2x) %s\n", "growth at 10,000 more messages", growth, growth <= 1.2 ? "ok" : "OVER");
    std::printf("client's processes, sample mailbox:\n%sclient's processes, 10,000 more messages:\n%splain program's "
                "processes:\n%s", subject.breakdown.c_str(), large->breakdown.c_str(), baseline.breakdown.c_str());
    return 0;
}
