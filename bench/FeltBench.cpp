// Speed as the user feels it: the real client started on a display of its own against the Gmail test server with
// the sample mailbox (and one thread of 30 messages on top), driven with real input (XTest) and timed on the
// screen (polled through MIT-SHM), beside a plain GTK4 + WebKitGTK program measured the same way in the same run,
// and, where it is installed, an established mail client reading the same mail from a dovecot of its own. All run
// pinned to two cores (taskset) and draw with the display's software GL. Prints each figure beside its plain
// figure, the ratio and the goal, PASS or MISS, and the peer's figure, the client ahead of it or BEHIND.
//   bench_felt [idle seconds]          (20 by default; starts its own Xvfb and D-Bus session)
//   bench_felt plain … / plain-list …  (the plain program, as bench_felt runs it)
#include <sched.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "DemoServices.h"
#include "FeltPeer.h"
#include "FeltPlain.h"
#include "FeltScenario.h"
#include "GmailTestServer.h"
#include "Keyring.h"
#include "SheetCloser.h"
#include "TempHome.h"

namespace fs = std::filesystem;
using namespace bench;
using namespace bench::felt;

namespace {

// The first two cores this benchmark may run on (it is itself pinned to a set, as under `taskset -c 4-7`), so the
// measured programs stay inside that set.
std::string two_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return "2,3";
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) allowed.push_back(cpu);
    }
    if (allowed.size() < 2) return allowed.empty() ? "2,3" : std::to_string(allowed.front());
    return std::to_string(allowed[0]) + "," + std::to_string(allowed[1]);
}

const std::string cores = two_cores();
constexpr int thread_length = 30;
// How long a window stays unchanged before it counts as settled: longer than the 2 s the client's syncing banner
// stays after a refresh ends before it slides away, so the idle minute starts after the sync has visibly ended.
constexpr auto settled = 4s;

std::string logs_text(const fs::path& folder) {
    std::string all;
    std::error_code ec;
    for (auto& entry : fs::directory_iterator(folder, ec)) all += file_text(entry.path());
    return all;
}

std::string mail_date(std::time_t when) {
    char text[64];
    std::tm parts{};
    gmtime_r(&when, &parts);
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &parts);
    return text;
}

std::string paragraph(int i) {
    return "Message " + std::to_string(i + 1) + " on the harbour plan: the quay wall needs new fenders before the "
           "spring, the crane hire runs to the end of the month, and the tender for the pontoons closes on Friday. "
           "Please check the drawings and send your notes before the site meeting.";
}

// A thread of 30 messages, the newest in the inbox a minute ago: the top row.
std::vector<vantor::testpeer::NewMessage> long_thread() {
    const char* senders[] = {"Rita Alves <rita@harbour.example>", "Tom Berg <tom@harbour.example>",
                             "Demo User <demo@vantor.test>"};
    std::time_t now = std::time(nullptr);
    std::vector<vantor::testpeer::NewMessage> thread;
    for (int i = 0; i < thread_length; ++i) {
        std::time_t when = now - (thread_length - i) * 60;
        std::string id = "<harbour-" + std::to_string(i) + "@harbour.example>";
        std::string text = "From: " + std::string(senders[i % 3]) + "\r\nTo: Demo User <demo@vantor.test>\r\nSubject: " +
                           (i ? "Re: " : "") + "Harbour renovation plan\r\nDate: " + mail_date(when) +
                           "\r\nMessage-ID: " + id + "\r\n";
        if (i) {
            text += "In-Reply-To: <harbour-" + std::to_string(i - 1) + "@harbour.example>\r\nReferences: <harbour-0@harbour.example> <harbour-" +
                    std::to_string(i - 1) + "@harbour.example>\r\n";
        }
        text += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + paragraph(i) + "\r\n";
        thread.push_back({text, {"INBOX"}, std::int64_t(when) * 1000, {}});
    }
    return thread;
}

// The inbox's rows as the plain program shows them (sender, subject, snippet), newest first, from the client's store.
bool write_rows(const fs::path& store, const fs::path& rows) {
    sqlite3* db = nullptr;
    std::string uri = "file:" + store.string() + "?mode=ro";
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) return false;
    sqlite3_stmt* statement = nullptr;
    const char* sql = "SELECT coalesce(subject, ''), coalesce(snippet, '') FROM CVTMessage GROUP BY threadId "
                      "ORDER BY max(date) DESC";
    std::ofstream out(rows);
    int count = 0;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            auto text = [&](int column) {
                std::string value = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                for (auto& c : value) c = c == '\t' || c == '\n' ? ' ' : c;
                return value;
            };
            out << "Sender " << count << '\t' << text(0) << '\t' << text(1) << '\n';
            ++count;
        }
    } else {
        std::fprintf(stderr, "rows: %s\n", sqlite3_errmsg(db));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count > 0;
}

// The reader's pages the client wrote, a path a line.
int write_pages(const fs::path& render, const fs::path& pages) {
    std::ofstream out(pages);
    int count = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(render, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->path().extension() != ".html" || it->path().filename().string().starts_with(".")) continue;
        out << it->path().string() << '\n';
        ++count;
    }
    return count;
}

void write_editors(const fs::path& folder) {
    std::string style = "<style>body{font-family:sans-serif;font-size:14px;margin:12px}</style>";
    std::ofstream(folder / "new.html") << "<!doctype html><html><head>" << style
                                       << "</head><body contenteditable=\"true\"><p><br></p></body></html>";
    std::ofstream reply(folder / "reply.html");
    reply << "<!doctype html><html><head>" << style << "</head><body contenteditable=\"true\"><p><br></p>";
    for (int i = thread_length - 1; i >= 0; --i)
        reply << "<p>On a day in spring, someone wrote:</p><blockquote>" << paragraph(i) << "</blockquote>";
    reply << "</body></html>";
}

// A figure of the client beside the plain program's and, where it was measured, the peer's (NaN: not measured);
// lower is better for every figure.
void row(const char* name, double subject, double plain, double peer, const std::string& goal, bool pass,
         const char* unit = "ms") {
    int decimals = std::string(unit) == "%" ? 2 : 1;  // idle CPU is a matter of hundredths
    std::printf("%-34s %9.*f %-3s | plain %9.*f | ratio %5.2fx | %-28s %s", name, decimals, subject, unit, decimals,
                plain, plain > 0 ? subject / plain : 0, goal.c_str(), pass ? "PASS" : "MISS");
    if (!std::isnan(peer))
        std::printf(" | peer %9.*f | %s", decimals, peer, subject <= peer ? "ahead" : "BEHIND");
    std::printf("\n");
}

void samples(const char* name, const std::vector<double>& subject, const std::vector<double>& plain,
             const std::vector<double>* peer) {
    std::printf("  %-30s n=%zu/%zu; client:", name, subject.size(), plain.size());
    for (double v : subject) std::printf(" %.0f", v);
    std::printf("; plain:");
    for (double v : plain) std::printf(" %.0f", v);
    if (peer) {
        std::printf("; peer:");
        for (double v : *peer) std::printf(" %.0f", v);
    }
    std::printf("\n");
}

// `peer` is null where the peer was not measured.
void report(const Figures& c, const Figures& p, const Figures* peer) {
    auto med = [](const std::vector<double>& v) { return median(v); };
    // The peer's median of a figure (NaN without the peer or without samples of it).
    auto of_peer = [&](const std::vector<double> Figures::*figure) {
        return peer && !(peer->*figure).empty() ? median(peer->*figure) : std::nan("");
    };
    std::printf("\n%-34s %13s | %15s | %12s | %-33s | %s\n", "figure (median)", "client", "plain", "ratio", "goal",
                peer ? "peer" : "");
    double click = med(c.click), plain_click = med(p.click);
    row("click on a row -> page shown", click, plain_click, of_peer(&Figures::click), "< 150 ms and <= 1.5x plain",
        !c.click.empty() && click < 150 && click <= 1.5 * plain_click);
    double scroll = med(c.scroll_first), plain_scroll = med(p.scroll_first);
    row("scroll step -> frame, median", scroll, plain_scroll, of_peer(&Figures::scroll_first), "<= 1.3x plain",
        !c.scroll_first.empty() && scroll <= 1.3 * plain_scroll);
    double p90 = percentile(c.scroll_first, 0.9), worst = percentile(c.scroll_first, 1);
    double none = std::nan("");
    row("scroll step -> frame, p90", p90, percentile(p.scroll_first, 0.9),
        peer ? percentile(peer->scroll_first, 0.9) : none, "(p90)", true);
    row("scroll step -> frame, max", worst, percentile(p.scroll_first, 1), peer ? percentile(peer->scroll_first, 1) : none,
        "no frame over 2x its p90", worst <= 2 * p90);
    row("scroll step -> list still", med(c.scroll_settled), med(p.scroll_settled), of_peer(&Figures::scroll_settled),
        "(shown, no goal)", true);
    row("idle CPU, % of a core", c.idle.cpu_percent, p.idle.cpu_percent, peer ? peer->idle.cpu_percent : none,
        "< 0.5 %", c.idle.cpu_percent < 0.5, "%");
    row("PSS of the process tree", c.memory.pss_mib, p.memory.pss_mib, peer ? peer->memory.pss_mib : none,
        "<= 1.3x plain", c.memory.pss_mib > 0 && c.memory.pss_mib <= 1.3 * p.memory.pss_mib, "MiB");
    double fresh = med(c.new_caret);
    row("Ctrl+N -> caret ready", fresh, med(p.new_caret), of_peer(&Figures::new_caret), "< 200 ms",
        !c.new_caret.empty() && fresh < 200);
    double reply = med(c.reply_caret);
    row("reply on 30 messages -> caret", reply, med(p.reply_caret), of_peer(&Figures::reply_caret), "< 300 ms",
        !c.reply_caret.empty() && reply < 300);
    double typed = med(c.typed);
    row("typed character -> drawn", typed, med(p.typed), of_peer(&Figures::typed), "< 30 ms",
        !c.typed.empty() && typed < 30);
    double warm = med(c.warm), plain_warm = med(p.warm);
    row("warm start -> stored inbox drawn", warm, plain_warm, of_peer(&Figures::warm), "<= 1.5x plain list",
        !c.warm.empty() && warm <= 1.5 * plain_warm);
    std::printf("\nidle: client %d changed pictures and %zu calls to the server, plain %d changed pictures; carets never "
                "seen: client %d, plain %d\n", c.idle.changes, c.idle_requests, p.idle.changes, c.missed_carets,
                p.missed_carets);
    if (peer)
        std::printf("peer: %d changed pictures while idle, carets never seen %d\n", peer->idle.changes, peer->missed_carets);
    std::printf("where the time goes (medians): the reader first changed %.0f ms after the click (plain %.0f); the "
                "editor's window first drawn %.0f ms after Ctrl+N (plain %.0f) and %.0f ms after r (plain %.0f); the "
                "list's place first drawn %.0f ms after the start (plain %.0f)\n",
                med(c.click_first), med(p.click_first), med(c.new_shown), med(p.new_shown), med(c.reply_shown),
                med(p.reply_shown), med(c.warm_first), med(p.warm_first));
    std::printf("samples (ms):\n");
    auto peer_samples = [&](const std::vector<double> Figures::*figure) { return peer ? &(peer->*figure) : nullptr; };
    samples("click -> page", c.click, p.click, peer_samples(&Figures::click));
    samples("scroll step -> frame", c.scroll_first, p.scroll_first, peer_samples(&Figures::scroll_first));
    samples("Ctrl+N -> caret", c.new_caret, p.new_caret, peer_samples(&Figures::new_caret));
    samples("reply -> caret", c.reply_caret, p.reply_caret, peer_samples(&Figures::reply_caret));
    samples("typed -> drawn", c.typed, p.typed, peer_samples(&Figures::typed));
    samples("warm start", c.warm, p.warm, peer_samples(&Figures::warm));
    std::printf("client's processes:\n%splain program's processes:\n%s", c.memory.breakdown.c_str(),
                p.memory.breakdown.c_str());
    if (peer) std::printf("peer's processes:\n%s", peer->memory.breakdown.c_str());
    std::fflush(stdout);
}

pid_t pinned(std::vector<std::string> args) {
    args.insert(args.begin(), {"taskset", "-c", cores});
    return spawn(args);
}

// The client's layout: the sidebar, the list of 100-point rows and the reader side by side under the header bar and
// the menu bar, from the window's top-left corner.
Layout client_layout(const ShownWindow& window) {
    Layout layout;
    layout.window = window;
    layout.list = window.box.at(222, 77, 380, 518);
    layout.reader = window.box.at(603, 77, 400, 518);
    layout.first_row_y = 50;
    return layout;
}

Layout plain_layout(const ShownWindow& window) {
    Layout layout;
    layout.window = window;
    layout.list = window.box.at(0, 0, 380, window.box.height);
    layout.reader = window.box.at(390, 10, window.box.width - 400, window.box.height - 20);
    layout.first_row_y = 50;
    return layout;
}

bool run_peer(const vantor::testpeer::GmailTestServer& server, const PeerDisplay& display, std::chrono::seconds idle,
              Figures& figures) {
    PeerRun peer_run;
    peer_run.display = display.name();
    peer_run.messages = server.stored_messages("demo@vantor.test");
    peer_run.label_names = server.label_names("demo@vantor.test");
    // As high as the client's window; wide enough for its three panes side by side (narrower, it folds them into
    // one column and shows a conversation in the list's place).
    peer_run.width = 1900;
    peer_run.height = 600;
    peer_run.idle = idle;
    peer_run.settled = settled;
    peer_run.start = pinned;
    peer_run.stop = stop;
    return measure_peer(peer_run, figures);
}

int run(int idle_seconds, const char* self) {
    if (!vantor::test::start_keyring()) return std::fprintf(stderr, "no keyring in this session\n"), 1;
    vantor::test::TempHome home;
    vantor::testpeer::GmailTestServer server;
    server.load_mailbox(vantor::testpeer::GmailTestServer::sample_mailbox());
    for (auto& message : long_thread()) server.add_message("demo@vantor.test", message);
    if (!server.start()) return std::fprintf(stderr, "the test server did not start\n"), 1;
    bench::write_services(home.path(), server.base_url(), false);
    fs::path root = home.path() / ".local/share/VantorOSX7";
    fs::path logs = home.path() / ".local/state/mail-vantor/logs";
    ScreenDriver screen;
    if (!screen.available()) return std::fprintf(stderr, "no display\n"), 1;
    std::chrono::seconds idle(idle_seconds);
    // The peer's display runs from now on, where the peer is measured (VANTOR_FELT_NO_PEER=1 leaves it out).
    std::optional<PeerDisplay> peer_display;
    if (!peer_program().empty() && !std::getenv("VANTOR_FELT_NO_PEER")) peer_display.emplace();
    // For work on the peer alone: its figures stand in every column.
    if (std::getenv("VANTOR_FELT_PEER_ONLY")) {
        Figures peer;
        if (!peer_display || !run_peer(server, *peer_display, idle, peer)) return 1;
        report(peer, peer, &peer);
        return 0;
    }
    // For work on the start's figure alone.
    bool start_only = std::getenv("VANTOR_FELT_START_ONLY") != nullptr;
    bool idle_only = std::getenv("VANTOR_FELT_IDLE_ONLY") != nullptr;

    // The first launch: the sign-in through the test server, its sheet closed as a user would, the first sync.
    Figures client, plain;
    pid_t app = pinned({VANTOR_APP_BINARY});
    bool synced = wait_until([&] {
        vantor::test::close_sheets_of(app);
        return logs_text(logs).find("refresh_stored INBOX") != std::string::npos;
    }, 90s);
    std::optional<ShownWindow> window;
    if (synced) wait_until([&] { return (window = largest_window(screen, app)).has_value(); }, 20s);
    if (!synced || !window) {
        std::fprintf(stderr, "the client did not sync within 90 s\n%s\n", logs_text(logs).c_str());
        stop(app);
        return 1;
    }
    Layout layout = client_layout(*window);
    wait_still(screen, layout.window.box, settled, 30s);
    save_picture(screen, "client-settled");
    std::printf("client: process %d, window %dx%d at %d,%d; idle for %d s from now\n", app, window->box.width,
                window->box.height, window->box.x, window->box.y, idle_seconds);
    std::fflush(stdout);
    auto top_row = [&] {
        Box first = layout.row(0);
        screen.click(first.center_x(), first.center_y());
        wait_still(screen, layout.reader, 500ms, 10s);
    };
    auto requests_before = server.requests().size();
    if (!start_only) measure(screen, app, layout, idle, client, top_row, [&] { return server.requests().size(); });
    std::printf("client: %zu requests to the server during the measurements\n", server.requests().size() - requests_before);
    stop(app);
    // For profilers: VANTOR_FELT_WRAP (words before the client's command, as "strace -f -tt -o FILE") and
    // VANTOR_FELT_LOGS (a folder the client's logs are copied to after the starts).
    std::vector<std::string> start_command;
    if (const char* wrap = std::getenv("VANTOR_FELT_WRAP")) {
        std::istringstream words(wrap);
        for (std::string word; words >> word;) start_command.push_back(word);
    }
    start_command.push_back(VANTOR_APP_BINARY);
    if (!idle_only) {
        auto started = warm_starts(screen, layout.list, 3, [&] { return pinned(start_command); }, stop);
        client.warm = started.done_ms;
        client.warm_first = started.first_ms;
    }
    if (const char* keep = std::getenv("VANTOR_FELT_LOGS")) {
        std::error_code ec;
        fs::copy(logs, keep, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        if (ec) std::fprintf(stderr, "logs not copied to %s: %s\n", keep, ec.message().c_str());
    }

    // The plain program with the same rows, the client's pages and plain editors.
    vantor::test::TempDir files;
    fs::path rows = files.path() / "rows.txt", pages = files.path() / "pages.txt";
    if (!write_rows(root / "Database/VantorOSX.sqlite", rows)) return std::fprintf(stderr, "no rows for the plain program\n"), 1;
    int page_count = write_pages(root / "Render", pages);
    write_editors(files.path());
    std::printf("plain: %d pages of the client's reader\n", page_count);
    auto size = [&](int value) { return std::to_string(value); };
    pid_t other = pinned({self, "plain", rows.string(), pages.string(), (files.path() / "new.html").string(),
                          (files.path() / "reply.html").string(), size(window->box.width), size(window->box.height)});
    std::optional<ShownWindow> plain_window;
    if (!wait_until([&] { return (plain_window = largest_window(screen, other)).has_value(); }, 20s)) {
        stop(other);
        return std::fprintf(stderr, "the plain program showed no window\n"), 1;
    }
    Layout plain_parts = plain_layout(*plain_window);
    wait_still(screen, plain_parts.window.box, settled, 30s);
    auto plain_top_row = [&] {
        Box first = plain_parts.row(0);
        screen.click(first.center_x(), first.center_y());
        wait_still(screen, plain_parts.reader, 500ms, 10s);
    };
    if (!start_only) measure(screen, other, plain_parts, idle, plain, plain_top_row, [] { return std::size_t(0); });
    stop(other);
    if (!idle_only) {
        auto plain_started = warm_starts(screen, plain_parts.list, 3, [&] {
            return pinned({self, "plain-list", rows.string(), size(window->box.width), size(window->box.height)});
        }, stop);
        plain.warm = plain_started.done_ms;
        plain.warm_first = plain_started.first_ms;
    }
    // The peer, where it is installed.
    Figures peer;
    bool with_peer = false;
    if (peer_display) {
        with_peer = run_peer(server, *peer_display, idle, peer);
    } else {
        std::printf("peer: not installed, left out\n");
    }
    report(client, plain, with_peer ? &peer : nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 8 && std::string(argv[1]) == "plain")
        return plain_browser(argv[2], argv[3], argv[4], argv[5], std::atoi(argv[6]), std::atoi(argv[7]));
    if (argc == 5 && std::string(argv[1]) == "plain-list") return plain_list(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    setenv("GTK_A11Y", "none", 0);
    // A display of its own, so no other program's windows or input meet the measured ones, and a session bus of its
    // own for the keyring.
    if (!std::getenv("VANTOR_FELT_OWN_DISPLAY")) {
        setenv("VANTOR_FELT_OWN_DISPLAY", "1", 1);
        return rerun_under("VANTOR_FELT_UNDER_XVFB",
                           {"xvfb-run", "-a", "-s", "-screen 0 1280x800x24 -nolisten tcp", "dbus-run-session", "--"}, argc,
                           argv);
    }
    int idle = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    return run(idle, fs::canonical("/proc/self/exe").c_str());
}
