// The main window's message list over a store of 100,000 messages (10,000 inbox threads of ten), in a shown
// window, beside plain code doing the same in the same run:
//  - first page: from the inbox's selection until a frame shows its first rows (goal under 100 ms), beside a
//    plain SQLite query of the same first page put into a GTK list view until a frame shows it (ratio goal: within
//    four times the plain list, which draws one label a row);
//  - a changed row: the main thread's work (wall time less the time blocked in poll) from the commit that marks
//    the newest thread unread or read until a frame shows its row changed (goal: within four times), beside a
//    plain SQLite UPDATE and read of that row put into the list view;
//  - memory: the resident memory of a fresh client (this program run again) showing the inbox's first page of
//    the store, beside one showing the empty inbox of an empty store (goal: at most 60 MB more).
// Needs a display; without one it runs itself again under xvfb-run.
//   bench_message_list [rounds] [row]   ("row": the changed row alone, for profilers)
//   bench_message_list --resident <store file or "empty"> --report-fd <fd>   (the fresh client)
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../tests/Accounts/AccountsTestEnvironment.h"
#include "Accounts/Manager/CVTAccountManager.h"
#include "BenchSupport.h"
#include "MainLoopWork.h"
#include "PlainListView.h"
#include "MainWindow/CVTMainViewController.h"
#include "MainWindow/List/CVTMessageViewController.h"
#include "MainWindow/List/LUMMessageTableCellView.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Model/CVTThreadSort.h"
#include "Store/Threads/CVTSortThreadUtility.h"
#include "Store/Threads/CVTThreadUtility.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

constexpr int store_messages = 100000;
constexpr int thread_size = 10;
constexpr int batch_threads = 500;
constexpr int page = 50;
constexpr double memory_goal_mb = 60;
const char* const account_mail = "ann@vantor.test";

using bench::MainLoopWork;

// Counts the frames a widget's window has painted.
struct Frames {
    int painted = 0;
    explicit Frames(GtkWidget* widget) {
        g_signal_connect(gtk_widget_get_frame_clock(widget), "after-paint",
                         G_CALLBACK(+[](GdkFrameClock*, int* count) { ++*count; }), &painted);
    }
    // Waits for a frame painted after now.
    void next(GtkWidget* widget) {
        int now = painted;
        gtk_widget_queue_draw(widget);
        main_queue::spin_until([&] { return painted > now; }, 60s);
    }
    // Waits until shown holds and a frame has been painted after it did: the change reached the screen. No
    // redraw is asked for, the change has to ask for its own.
    bool until_painted(const std::function<bool()>& shown, const std::function<void()>& on_shown = {}) {
        int seen_at = -1;
        return MainLoopWork::turn_until([&] {
            if (seen_at < 0 && shown()) {
                seen_at = painted;
                if (on_shown) on_shown();
            }
            return seen_at >= 0 && painted > seen_at;
        });
    }
};

// The main window over the store of the environment, its list showing nothing until a folder is selected.
struct ListWindow {
    std::unique_ptr<CVTMainViewController> main;
    std::unique_ptr<Gtk::Window> window;
    CVTMessageViewController* list = nullptr;
    GtkWidget* list_widget = nullptr;
    std::optional<Frames> frames;

    ListWindow() {
        CVTAccountManager::shared()->select_folder(nullptr, false);
        main = std::make_unique<CVTMainViewController>();
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(1100, 700);
        window->set_child(main->view());
        window->present();
        list = main->message_view_controller.get();
        main_queue::spin_until([&] { return list->hosting_view() && list->hosting_view()->get_height() > 500; }, 60s);
        main->post_load_interface();
        list_widget = GTK_WIDGET(list->hosting_view()->gobj());
        frames.emplace(list_widget);
        frames->next(list_widget);
    }
    ~ListWindow() {
        window->unset_child();
        main.reset();
        window.reset();
        CVTAccountManager::shared()->select_folder(nullptr, false);
    }
    LUMTableView& table() { return *list->get_table_view(); }
    void select(const std::shared_ptr<CVTFolder>& folder) { CVTAccountManager::shared()->select_folder(folder, false); }
    // The folder is the list's and its first rows (if it has any) are drawn.
    void show_first_page(const std::shared_ptr<CVTFolder>& folder, bool has_rows) {
        select(folder);
        main_queue::spin_until(
            [&] {
                return list->last_folder && list->last_folder->object_id() == folder->object_id() &&
                       (!has_rows || table().view_for_row(0) != nullptr);
            },
            60s);
        frames->next(list_widget);
    }
};

// The fresh client: the main window showing the inbox of the store (a new empty one for "empty"), then its
// resident memory in KiB written to the parent.
int resident_client(const std::string& store, int report_fd) {
    main_queue::adopt_current_thread();
    gtk_init();
    Gtk::init_gtkmm_internals();
    bool empty = store == "empty";
    test::AccountsTestEnvironment env(empty ? std::filesystem::path() : std::filesystem::path(store));
    if (empty) env.folder(env.account(account_mail), folder_type::inbox, "INBOX");
    auto inbox = env.write([](os::Transaction& t) {
        for (auto& account : t.fetch_all<CVTAccount>(os::fetch_of<CVTAccount>())) {
            if (account->mail() != account_mail) continue;
            for (auto& folder : account->folders()) {
                if (folder->path() == "INBOX") return std::optional(folder->object_id());
            }
        }
        return std::optional<os::ObjectID>();
    });
    if (!inbox) {
        std::fprintf(stderr, "the store %s has no inbox of %s\n", store.c_str(), account_mail);
        return 1;
    }
    {
        ListWindow shown;
        shown.show_first_page(env.main_record<CVTFolder>(*inbox), !empty);
        auto report = std::to_string(static_cast<long>(bench::status_field("VmRSS:"))) + "\n";
        if (write(report_fd, report.data(), report.size()) != static_cast<ssize_t>(report.size())) return 1;
    }
    return 0;
}

// Runs the fresh client in a process of its own; its resident memory in MiB, or nothing.
std::optional<double> resident_of_client(const std::string& store) {
    int channel[2];
    if (pipe(channel) != 0) return std::nullopt;
    std::string fd = std::to_string(channel[1]);
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        execl("/proc/self/exe", "bench_message_list", "--resident", store.c_str(), "--report-fd", fd.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(channel[1]);
    std::string answer;
    pollfd ready{channel[0], POLLIN, 0};
    char buffer[64];
    while (child > 0 && poll(&ready, 1, 60000) == 1) {
        auto got = read(channel[0], buffer, sizeof buffer);
        if (got <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    if (child > 0) {
        if (answer.empty()) kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    if (answer.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the client on the %s store gave no figure\n", store.c_str());
        return std::nullopt;
    }
    return std::atof(answer.c_str()) / 1024.0;
}

// The plain side: its own connection to the store's file and a GTK list view of strings.
struct Plain {
    sqlite3* db = nullptr;
    std::int64_t folder = 0;
    GtkStringList* strings = gtk_string_list_new(nullptr);
    GtkWidget* window = nullptr;
    GtkWidget* list = nullptr;

    Plain(const std::string& file, std::int64_t folder) : folder(folder) {
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(db, 10000);
        list = bench::plain_list_view(strings);
        auto* scroller = gtk_scrolled_window_new();
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), list);
        window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 380, 700);
        gtk_window_set_child(GTK_WINDOW(window), scroller);
        gtk_window_present(GTK_WINDOW(window));
    }
    ~Plain() {
        gtk_window_destroy(GTK_WINDOW(window));
        g_object_unref(strings);
        sqlite3_close(db);
    }
    // The folder's rows, newest first, as the list's rows read: sender, subject, snippet, date.
    std::vector<std::string> rows(int limit) {
        const char* sql =
            "SELECT a.\"fullName\", m.\"subject\", m.\"snippet\", m.\"date\" FROM \"CVTThreadSort\" s "
            "JOIN \"CVTMessage\" m ON m.rowid = s.\"message_id\" LEFT JOIN \"CVTAddress\" a ON a.rowid = m.\"from_id\" "
            "WHERE s.\"folder_id\" = ? AND s.\"action_removed\" = 0 ORDER BY s.\"date\" DESC LIMIT ?";
        sqlite3_stmt* query = nullptr;
        std::vector<std::string> out;
        if (sqlite3_prepare_v2(db, sql, -1, &query, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "plain query: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
        sqlite3_bind_int64(query, 1, folder);
        sqlite3_bind_int(query, 2, limit);
        while (sqlite3_step(query) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < 4; ++c) {
                auto* text = sqlite3_column_text(query, c);
                row += (text ? reinterpret_cast<const char*>(text) : "") + std::string(" | ");
            }
            out.push_back(row);
        }
        sqlite3_finalize(query);
        return out;
    }
    void show(const std::vector<std::string>& texts) {
        std::vector<const char*> items;
        for (auto& t : texts) items.push_back(t.c_str());
        items.push_back(nullptr);
        gtk_string_list_splice(strings, 0, g_list_model_get_n_items(G_LIST_MODEL(strings)), items.data());
    }
    void exec(const std::string& sql, std::int64_t id, int value) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
        sqlite3_bind_int(statement, 1, value);
        sqlite3_bind_int64(statement, 2, id);
        sqlite3_step(statement);
        sqlite3_finalize(statement);
    }
};

int run(int rounds, bool row_only) {
    main_queue::adopt_current_thread();
    gtk_init();
    Gtk::init_gtkmm_internals();
    test::AccountsTestEnvironment env;
    auto ann = env.account(account_mail);
    auto inbox = env.folder(ann, folder_type::inbox, "INBOX");
    auto empty = env.folder(ann, folder_type::generic, "Empty");

    auto setup_start = std::chrono::steady_clock::now();
    const auto base = std::chrono::system_clock::now() - std::chrono::hours(24 * 365);
    const int threads = store_messages / thread_size;
    os::ObjectID newest;
    for (int from = 0; from < threads; from += batch_threads) {
        env.write([&](os::Transaction& t) {
            auto owner = t.fetch_existing<CVTAccount>(ann);
            auto folder = t.fetch_existing<CVTFolder>(inbox);
            for (int i = from; i < std::min(threads, from + batch_threads); ++i) {
                auto thread = t.create<CVTThread>();
                thread->set_account(owner);
                auto from_address = t.create<CVTAddress>();
                from_address->set_mail("sender" + std::to_string(i % 500) + "@vantor.test");
                from_address->set_fullName("Sender " + std::to_string(i % 500));
                for (int j = 0; j < thread_size; ++j) {
                    auto m = t.create<CVTMessage>();
                    m->set_account(owner);
                    m->set_thread(thread);
                    m->set_from(from_address);
                    m->set_subject("Topic " + std::to_string(i));
                    m->set_snippet("About topic " + std::to_string(i) + ", message " + std::to_string(j));
                    m->set_date(base + std::chrono::minutes(i * thread_size + j));
                    m->add_to_folders(folder);
                }
                CVTThreadUtility::refresh_thread(thread, t);
                newest = thread->object_id();
            }
            return true;
        });
    }
    std::printf("store of %d messages (%d inbox threads) written in %.1f s\n", store_messages, threads,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - setup_start).count());

    // Memory first, each client a fresh process; this one is idle meanwhile.
    auto empty_client = row_only ? std::optional(0.0) : resident_of_client("empty");
    auto full_client = row_only ? std::optional(0.0) : resident_of_client(env.database_file().string());
    if (!empty_client || !full_client) return 1;
    double more = *full_client - *empty_client;
    if (!row_only) std::printf("%-40s %10.1f MiB | baseline %9.1f MiB (a fresh client on an empty store) | %.1f MB more (goal <= "
                "%.0f MB) %s\n",
                "memory of a client showing the inbox", *full_client, *empty_client, more * 1.048576, memory_goal_mb,
                more * 1.048576 <= memory_goal_mb ? "ok" : "OVER");
    std::fflush(stdout);

    ListWindow shown;
    auto& table = shown.table();
    auto& frames = *shown.frames;
    auto* list_widget = shown.list_widget;
    auto inbox_folder = env.main_record<CVTFolder>(inbox);
    auto empty_folder = env.main_record<CVTFolder>(empty);
    shown.show_first_page(inbox_folder, true);

    Plain plain(env.database_file().string(), inbox.row);
    auto* plain_list = plain.list;
    Frames plain_frames(plain_list);
    if (plain.rows(1).empty()) {
        std::fprintf(stderr, "the plain query found no rows\n");
        return 1;
    }
    plain.show(plain.rows(page));
    plain_frames.next(plain_list);

    // Rounds of subject and baseline alternately, each timed from `since` (after its preparation) to its end.
    auto alternate = [&](const std::function<double()>& subject, const std::function<double()>& baseline) {
        subject();
        baseline();
        std::vector<double> a, b;
        for (int i = 0; i < rounds; ++i) {
            a.push_back(subject());
            b.push_back(baseline());
        }
        return bench::Comparison{bench::median(a), bench::median(b)};
    };
    auto since = [](std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };

    // The first page: from the selection until a frame shows the rows.
    auto first_page = row_only ? bench::Comparison{} : alternate(
        [&] {
            shown.select(empty_folder);
            main_queue::spin_until([&] { return table.number_of_rows == 0; }, 60s);
            frames.next(list_widget);
            auto start = std::chrono::steady_clock::now();
            shown.select(inbox_folder);
            main_queue::spin_until([&] { return table.view_for_row(0) != nullptr; }, 60s);
            frames.next(list_widget);
            return since(start);
        },
        [&] {
            plain.show({});
            plain_frames.next(plain_list);
            auto start = std::chrono::steady_clock::now();
            plain.show(plain.rows(page));
            plain_frames.next(plain_list);
            return since(start);
        });
    if (!row_only) bench::print("first page of the inbox", 1, first_page, 4.0);

    // One changed row: the newest thread's messages marked unread or read again; from the commit until a frame
    // shows the row, the main thread's work and the wall time.
    MainLoopWork work;
    auto* cell = dynamic_cast<LUMMessageTableCellView*>(table.view_for_row(0)->cell_view.get());
    bool unread = false;
    std::vector<double> row_wall, plain_wall, row_before_frame;
    bool all_shown = true;
    auto changed_row = alternate(
        [&] {
            unread = !unread;
            env.write([&](os::Transaction& t) {
                auto thread = t.fetch_existing<CVTThread>(newest);
                for (auto& m : thread->messages()) t.edit<CVTMessage>(m)->set_unread(unread ? 1 : 0);
                CVTSortThreadUtility::touch_trigger_date(*thread);
                return true;
            });
            auto interval = work.start();
            all_shown &= frames.until_painted([&] { return (cell->unread_view->status == button_status::on) == unread; },
                                              [&] { row_before_frame.push_back(interval.work()); });
            row_wall.push_back(interval.elapsed());
            return interval.work();
        },
        [&] {
            plain.exec("UPDATE \"CVTMessage\" SET \"unread\" = ? WHERE \"thread_id\" = ?", newest.row, unread ? 1 : 0);
            auto interval = work.start();
            auto first = plain.rows(1);
            first.front() += unread ? "unread" : "read";
            gtk_string_list_splice(plain.strings, 0, 1, std::vector<const char*>{first.front().c_str(), nullptr}.data());
            all_shown &= plain_frames.until_painted([] { return true; });
            plain_wall.push_back(interval.elapsed());
            return interval.work();
        });
    if (!all_shown) {
        std::fprintf(stderr, "a changed row did not reach the screen within a minute\n");
        return 1;
    }
    bench::print("a changed row (main-thread work)", 1, changed_row, 4.0);
    std::printf("%-40s %10.2f ms | baseline %9.2f ms (the frame waits for the display's next refresh)\n",
                "a changed row (wall time)", bench::median(row_wall) * 1e3, bench::median(plain_wall) * 1e3);
    std::printf("%-40s %10.2f ms (the rest is the frame's)\n", "  of the work, until its layers show it",
                bench::median(row_before_frame) * 1e3);

    // Held to its ratio only: the plain list view's own row change takes about as long.
    std::printf("changed row %.2f ms of main-thread work (no time goal; plain %.2f ms)\n", changed_row.subject * 1e3,
                changed_row.baseline * 1e3);
    if (!row_only) {
        std::printf("goals: first page %.1f ms (< 100 ms) %s; memory %.1f MB more (<= %.0f MB) %s\n",
                    first_page.subject * 1e3, first_page.subject < 0.1 ? "ok" : "OVER", more * 1.048576,
                    memory_goal_mb, more * 1.048576 <= memory_goal_mb ? "ok" : "OVER");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) return bench::rerun_under_xvfb(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "--resident") == 0 && std::strcmp(argv[3], "--report-fd") == 0)
        return resident_client(argv[2], std::atoi(argv[4]));
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    return run(rounds, argc > 2 && std::strcmp(argv[2], "row") == 0);
}
