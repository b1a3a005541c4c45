// The main window's message list over a store of 100,000 messages (10,000 inbox threads of ten), in a shown
// window, beside plain code doing the same in the same run:
//  - first page: from the inbox's selection until a frame shows its first rows (goal under 100 ms), beside a
//    plain SQLite query of the same first page put into a GTK list view until a frame shows it (ratio goal: within
//    four times the plain list, which draws one label a row);
//  - a changed row: from the commit that marks the newest thread unread or read until a frame shows its row
//    changed (goal under 5 ms), beside a plain SQLite UPDATE and read of that row put into the list view;
//  - memory: the resident growth from the list showing an empty folder to it showing the inbox, beside the growth
//    of a plain GTK list view holding the same 10,000 rows' texts.
// Needs a display; without one it runs itself again under xvfb-run.
//   bench_message_list [rounds]
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "../tests/Accounts/AccountsTestEnvironment.h"
#include "Accounts/Manager/CVTAccountManager.h"
#include "BenchSupport.h"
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
};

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
        auto* factory = gtk_signal_list_item_factory_new();
        g_signal_connect(factory, "setup", G_CALLBACK(+[](GtkListItemFactory*, GtkListItem* item) {
                             gtk_list_item_set_child(item, gtk_label_new(nullptr));
                         }), nullptr);
        g_signal_connect(factory, "bind", G_CALLBACK(+[](GtkListItemFactory*, GtkListItem* item) {
                             auto* text = GTK_STRING_OBJECT(gtk_list_item_get_item(item));
                             gtk_label_set_text(GTK_LABEL(gtk_list_item_get_child(item)), gtk_string_object_get_string(text));
                         }), nullptr);
        g_object_ref(strings);
        list = gtk_list_view_new(GTK_SELECTION_MODEL(gtk_single_selection_new(G_LIST_MODEL(strings))), factory);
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

int run(int rounds) {
    main_queue::adopt_current_thread();
    gtk_init();
    Gtk::init_gtkmm_internals();
    test::AccountsTestEnvironment env;
    auto ann = env.account("ann@vantor.test");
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

    auto manager = CVTAccountManager::shared();
    manager->select_folder(env.main_record<CVTFolder>(empty), false);
    auto main = std::make_unique<CVTMainViewController>();
    auto window = std::make_unique<Gtk::Window>();
    window->set_default_size(1100, 700);
    window->set_child(main->view());
    window->present();
    auto& list = *main->message_view_controller;
    main_queue::spin_until([&] { return list.hosting_view() && list.hosting_view()->get_height() > 500; }, 60s);
    main->post_load_interface();
    auto* list_widget = GTK_WIDGET(list.hosting_view()->gobj());
    Frames frames(list_widget);
    frames.next(list_widget);
    auto& table = *list.get_table_view();
    auto select = [&](const os::ObjectID& folder) { manager->select_folder(env.main_record<CVTFolder>(folder), false); };

    // Memory first, before any other list of the run has touched the heap.
    double rss_before = bench::resident_mib();
    select(inbox);
    main_queue::spin_until([&] { return table.view_for_row(0) != nullptr; }, 60s);
    frames.next(list_widget);
    double list_growth = bench::resident_mib() - rss_before;

    Plain plain(env.database_file().string(), inbox.row);
    auto* plain_list = plain.list;
    Frames plain_frames(plain_list);
    plain_frames.next(plain_list);
    double plain_before = bench::resident_mib();
    plain.show(plain.rows(threads));
    plain_frames.next(plain_list);
    double plain_growth = bench::resident_mib() - plain_before;
    if (plain.rows(1).empty()) {
        std::fprintf(stderr, "the plain query found no rows\n");
        return 1;
    }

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
    auto first_page = alternate(
        [&] {
            select(empty);
            main_queue::spin_until([&] { return table.number_of_rows == 0; }, 60s);
            frames.next(list_widget);
            auto start = std::chrono::steady_clock::now();
            select(inbox);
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
    bench::print("first page of the inbox", 1, first_page, 4.0);

    // One changed row: the newest thread's messages marked unread or read again, from the commit until a frame
    // shows the row.
    auto* cell = dynamic_cast<LUMMessageTableCellView*>(table.view_for_row(0)->cell_view.get());
    bool unread = false;
    std::vector<double> until_row;  // until the row's layers show the change, before the frame
    auto changed_row = alternate(
        [&] {
            unread = !unread;
            env.write([&](os::Transaction& t) {
                auto thread = t.fetch_existing<CVTThread>(newest);
                for (auto& m : thread->messages()) t.edit<CVTMessage>(m)->set_unread(unread ? 1 : 0);
                CVTSortThreadUtility::touch_trigger_date(*thread);
                return true;
            });
            auto start = std::chrono::steady_clock::now();
            main_queue::spin_until([&] { return (cell->unread_view->status == button_status::on) == unread; }, 60s);
            until_row.push_back(since(start));
            frames.next(list_widget);
            return since(start);
        },
        [&] {
            plain.exec("UPDATE \"CVTMessage\" SET \"unread\" = ? WHERE \"thread_id\" = ?", newest.row, unread ? 1 : 0);
            auto start = std::chrono::steady_clock::now();
            auto first = plain.rows(1);
            first.front() += unread ? "unread" : "read";
            gtk_string_list_splice(plain.strings, 0, 1, std::vector<const char*>{first.front().c_str(), nullptr}.data());
            plain_frames.next(plain_list);
            return since(start);
        });
    bench::print("a changed row", 1, changed_row, 4.0);

    std::printf("%-40s %10.1f MiB | baseline %9.1f MiB (GTK list view of the %d rows' texts) | ratio %6.2fx "
                "(goal <= 60 MiB)\n",
                "memory of the inbox's list", list_growth, plain_growth, threads,
                plain_growth > 0 ? list_growth / plain_growth : 0.0);
    // The frame waits for the display's next refresh; the row's own work ends when its layers show the change.
    std::printf("goals: first page %.1f ms (< 100 ms), changed row %.2f ms until its layers show it, %.2f ms until "
                "the next frame (< 5 ms of main-thread work)\n",
                first_page.subject * 1e3, bench::median(until_row) * 1e3, changed_row.subject * 1e3);
    window->unset_child();
    main.reset();
    window.reset();
    manager->select_folder(nullptr, false);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) return bench::rerun_under_xvfb(argc, argv);
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    return run(rounds);
}
