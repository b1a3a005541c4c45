// The 'e' key in the main window's message list, pressed for real (XTest) with the newest thread selected, over
// an inbox of 10,000 threads (40 of them synchronised from the Gmail test server, the rest written into the store):
// the time from the key press until a frame shows the row starting to leave (the list animating its removal
// or the row gone), through the window's key monitor, the action manager's archive and the list's monitor;
// beside a plain GTK list view of the same rows in a window of the same size whose key handler runs one plain
// SQLite UPDATE hiding the thread's row and removes the row from its list, until a frame shows it.
// Goal: under 50 ms. Needs a display; without one it runs itself again under xvfb-run.
//   bench_archive_key [rounds]
#include <gtk/gtk.h>
#include <gtkmm.h>
#include <gtkmm/init.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/Sync/SyncTestEnvironment.h"
#include "Accounts/Manager/CVTAccountManager.h"
#include "BenchSupport.h"
#include "MainWindow/CVTKeyBoardEvents.h"
#include "PlainListView.h"
#include "RealInput.h"
#include "ShownMainWindow.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Model/CVTThreadSort.h"
#include "Store/Threads/CVTThreadUtility.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

const std::string bench_mail = "keys@vantor.test";
// Both sides press the key once per round plus once to warm up, so this is also the ceiling on
// rounds: 40 threads allow at most 39 counted rounds before a filler thread would be archived.
constexpr int server_threads = 40;
constexpr int filler_threads = 10000 - server_threads;
// Fillers go in as one transaction per batch: 9,960 of them make nine batches of 1,000 and a last
// one of 960.
constexpr int batch_threads = 1000;

using Clock = std::chrono::steady_clock;
double ms_between(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double, std::milli>(to - from).count(); }

// The after-paint moments of a window's frame clock.
struct Painted {
    int count = 0;
    // Runs inside the frame clock's signal, after the frame has been painted. It may be empty, and
    // between rounds it is, so the handler tests it before calling.
    std::function<void()> on_paint;
    // The widget must be realized already, because GTK gives an unrealized widget no frame clock.
    // The signal keeps the bare address of this object, so it must stay in place while frames are
    // still being painted.
    explicit Painted(GtkWidget* widget) {
        g_signal_connect(gtk_widget_get_frame_clock(widget), "after-paint", G_CALLBACK(+[](GdkFrameClock*, Painted* self) {
                             ++self->count;
                             if (self->on_paint) self->on_paint();
                         }),
                         this);
    }
};

// The moment a window's capture-phase key handlers see the key.
struct KeySeen {
    // Meaningful only while seen is true. Callers reset seen before each press but leave this as
    // it was, so on its own it may still hold the previous round's moment.
    Clock::time_point at;
    bool seen = false;
    explicit KeySeen(GtkWidget* window) {
        auto* keys = gtk_event_controller_key_new();
        gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
        g_signal_connect(keys, "key-pressed", G_CALLBACK(+[](GtkEventControllerKey*, guint, guint, GdkModifierType, KeySeen* self) -> gboolean {
                             self->at = Clock::now();
                             self->seen = true;
                             // FALSE lets the key travel on: this handler only takes the time, and
                             // the archive or the plain UPDATE must still receive the event.
                             return FALSE;
                         }),
                         this);
        // The window takes ownership of the controller here, so it is not released by hand. The
        // handler holds the address of this object, which therefore must not be copied or moved.
        gtk_widget_add_controller(window, keys);
    }
};

// Milliseconds, with one entry in each vector per counted round. from_press starts just before the
// synthetic press and so includes the key's way through the display server; from_key starts when
// the window's handler saw the event, which leaves that delivery out.
struct Latency {
    std::vector<double> from_press, from_key;
};

// The ratio and the goal both rest on the medians from the press; the worst values are only
// printed. With medians of 24 ms and 8 ms it prints a ratio of 3.00x and "ok", since 24 is below
// 50. A plain median of zero, as from an empty vector, must not be divided by, so the ratio is
// then printed as 0.
void report(const char* name, const Latency& ours, const Latency& plain) {
    auto worst = [](const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); };
    double a = bench::median(ours.from_press), b = bench::median(plain.from_press);
    std::printf("%-40s %10.2f ms (worst %.2f; from the key's event %.2f) | plain %9.2f ms (worst %.2f; from the key's "
                "event %.2f) | ratio %6.2fx\n",
                name, a, worst(ours.from_press), bench::median(ours.from_key), b, worst(plain.from_press),
                bench::median(plain.from_key), b > 0 ? a / b : 0);
    std::printf("goal: 'e' to the row starting to leave %.1f ms (< 50 ms) %s\n", a, a < 50 ? "ok" : "OVER");
    std::fflush(stdout);
}

class ArchiveKeyBench : public ::testing::Test {
protected:
    // Suite setup runs before the first fixture object is built, so GTK is up before env exists.
    // No Gtk::Application is created here to do it, so the gtkmm wrapper tables are set up by
    // hand, after GTK itself.
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }
    test::SyncTestEnvironment env;
};

// Measures the two sides one after the other over the same store: first the real main window,
// whose scope closes before the second part, then a bare list view fed from the same table. Each
// side presses the key, lets the main loop run, and takes the time in the first after-paint that
// shows the change, so both figures include layout and drawing.
TEST_F(ArchiveKeyBench, TheRowStartsToLeaveSoonAfterTheKey) {
    const char* rounds_text = std::getenv("VANTOR_BENCH_ROUNDS");
    // Ten rounds when the variable is unset. atoi turns text that is not a number into 0, which
    // max raises to 1, so at least one round is counted.
    const int rounds = rounds_text ? std::max(1, std::atoi(rounds_text)) : 10;
    ASSERT_LT(rounds, server_threads);
    auto& peer = test::sync_peer();
    peer.add_account(bench_mail);
    for (int i = 0; i < server_threads; ++i) {
        testpeer::NewMessage m;
        m.rfc822 = "From: Ann <ann@example.com>\r\nTo: " + bench_mail + "\r\nSubject: topic " + std::to_string(i) +
                   "\r\nMessage-ID: <keys-" + std::to_string(i) + "@example.com>\r\n\r\nHello\r\n";
        m.label_ids = {"INBOX"};
        // One minute apart, so the order by date is definite: the last one added, topic 39, is the
        // newest.
        m.internal_date_ms = 1764547200000 + i * 60000;
        peer.add_message(bench_mail, m);
    }
    auto account = env.synchronised(bench_mail);
    auto inbox = env.folder_shadow(account, "INBOX")->folder;
    // Older threads, written straight into the store.
    auto base = os::Date(std::chrono::milliseconds(1764547200000)) - std::chrono::hours(24 * 365);
    for (int from = 0; from < filler_threads; from += batch_threads) {
        env.write([&](os::Transaction& t) {
            auto owner = t.fetch_existing<CVTAccount>(account);
            auto folder = t.fetch_existing<CVTFolder>(inbox);
            for (int i = from; i < std::min(filler_threads, from + batch_threads); ++i) {
                auto thread = t.create<CVTThread>();
                thread->set_account(owner);
                thread->set_gmailThreadId("f" + std::to_string(i));
                auto m = t.create<CVTMessage>();
                m->set_account(owner);
                m->set_thread(thread);
                m->set_gmailMessageId("f" + std::to_string(i));
                m->set_gmailThreadId(thread->gmailThreadId());
                // The fillers' dates span 9,959 minutes, just under seven days, from a base 365
                // days earlier. Even the newest filler is thus far older than the oldest server
                // thread, and the first 40 rows are the synchronised ones.
                m->set_date(base + std::chrono::minutes(i));
                m->set_subject("older topic " + std::to_string(i));
                m->add_to_folders(folder);
                CVTThreadUtility::refresh_thread(thread, t);
            }
        });
    }

    // The client: the main window with the key monitor the application installs, the reader a still label.
    Latency ours, plain;
    std::vector<std::string> subjects;
    {
        auto manager = CVTAccountManager::shared();
        manager->my_selected_folder = env.main_record<CVTFolder>(inbox);
        manager->my_selected_account = env.main_record(account);
        bench::ShownMainWindow shown;
        auto& list = shown.list();
        auto& window = shown.window;
        CVTKeyBoardEvents keys;
        keys.start_monitoring(*window, shown.main->view());
        auto& table = *list.get_table_view();
        // Counting starts only with the full list of 10,000 rows in place and its first animations
        // over; otherwise an insertion still running could be taken for a row leaving.
        ASSERT_TRUE(main_queue::spin_until([&] { return table.number_of_rows == server_threads + filler_threads && !table.is_animating_batches(); }, 60s));
        for (int row = 0; row < server_threads; ++row) {
            auto sort = list.thread_sort_at(row);
            subjects.push_back(sort && sort->message() ? sort->message()->subject().value_or("") : "");
        }
        auto* host = GTK_WIDGET(list.hosting_view()->gobj());
        GtkWidget* toplevel = shown.toplevel();
        Painted painted(toplevel);
        KeySeen seen(toplevel);
        test::RealInput input(host);
        ASSERT_TRUE(input.available());
        input.move(100, 50);
        list.hosting_view()->grab_focus();
        for (int round = -1; round < rounds; ++round) {  // round -1 warms up and is not counted
            // Each archive removes the selected row, so the next round must wait until the
            // selection is back on row 0 with exactly one thread. A key pressed earlier could act
            // on no thread or on the wrong one.
            ASSERT_TRUE(main_queue::spin_until([&] {
                return !table.is_animating_batches() && table.selected_rows.contains(0) &&
                       manager->my_selected_threads.size() == 1;
            }, 30s)) << "round " << round;
            // The condition is never true, so this simply runs the main loop for 200 ms and lets
            // work left over from the previous round finish outside the measured time.
            main_queue::spin_until([] { return false; }, 200ms);
            bool left = false;
            Clock::time_point at;
            seen.seen = false;
            auto start = Clock::now();
            // The selected row's view: it starts to leave once it animates, goes, or shows another row.
            auto leaving = table.view_for_row(0);
            ASSERT_TRUE(leaving);
            // Only the first matching frame counts: left latches, so later frames of the same
            // animation cannot move the time. Any one of the four signs is enough, because the row
            // may be gone or its place taken by the next row before a frame shows it animating.
            painted.on_paint = [&] {
                if (left) return;
                if (layers::Layer::any_animations(*leaving) || !leaving->superlayer() || leaving->hidden() ||
                    table.view_for_row(0) != leaving) {
                    left = true;
                    at = Clock::now();
                }
            };
            input.key(GDK_KEY_e);
            ASSERT_TRUE(main_queue::spin_until([&] { return left; }, 30s)) << "round " << round;
            // The callback refers to variables of this loop pass, while the window goes on
            // painting after the pass ends, so it has to be removed here.
            painted.on_paint = nullptr;
            if (round >= 0) {
                ours.from_press.push_back(ms_between(start, at));
                // If the handler did not see the key, the press itself stands in for the event,
                // and this round's two figures are equal.
                ours.from_key.push_back(ms_between(seen.seen ? seen.at : start, at));
            }
        }
        ASSERT_TRUE(main_queue::spin_until([&] { return !table.is_animating_batches(); }, 30s));
        // The manager is shared and outlives this scope, so the test's records are taken out of it
        // before the plain side starts.
        manager->my_selected_folder = nullptr;
        manager->my_selected_account = nullptr;
        manager->my_selected_threads.clear();
    }

    // The plain side: the same rows' subjects in a list view; 'e' hides the first row's thread with one UPDATE.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(env.database_file().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        // The store has its own connection to this file. If that one holds the lock, the UPDATE
        // waits up to ten seconds instead of failing at once.
        sqlite3_busy_timeout(db, 10000);
        auto* strings = gtk_string_list_new(nullptr);
        std::vector<std::int64_t> thread_rows;
        {
            sqlite3_stmt* q = nullptr;
            // Newest first, as in the main window. Each row read adds one thread id and one
            // string, so index i means the same thread in both lists; a null subject becomes an
            // empty string rather than being skipped, which would shift the rest.
            sqlite3_prepare_v2(db,
                               "SELECT s.\"thread_id\", m.\"subject\" FROM \"CVTThreadSort\" s JOIN \"CVTMessage\" m ON m.rowid = "
                               "s.\"message_id\" WHERE s.\"folder_id\" = ? ORDER BY s.\"date\" DESC",
                               -1, &q, nullptr);
            sqlite3_bind_int64(q, 1, inbox.row);
            while (sqlite3_step(q) == SQLITE_ROW) {
                thread_rows.push_back(sqlite3_column_int64(q, 0));
                auto* text = sqlite3_column_text(q, 1);
                gtk_string_list_append(strings, text ? reinterpret_cast<const char*>(text) : "");
            }
            sqlite3_finalize(q);
        }
        // Strictly more than rounds, because the warm-up press uses up a row as well.
        ASSERT_GT(thread_rows.size(), std::size_t(rounds));
        struct Plain {
            sqlite3* db;
            GtkStringList* strings;
            std::vector<std::int64_t>* threads;
            std::int64_t folder;
        } state{db, strings, &thread_rows, inbox.row};
        auto* window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 1100, 700);
        auto* scroller = gtk_scrolled_window_new();
        auto* list_view = bench::plain_list_view(strings);
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), list_view);
        gtk_window_set_child(GTK_WINDOW(window), scroller);
        KeySeen seen(window);
        auto* keys = gtk_event_controller_key_new();
        gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
        // The UPDATE is its own transaction and has ended before the row is taken out, so its cost
        // lies within the measured time. The front id and string 0 are removed together, which
        // keeps the two lists in step for the next press. The empty check protects front(), and
        // TRUE stops the key from going further.
        g_signal_connect(keys, "key-pressed", G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType, Plain* p) -> gboolean {
                             if (keyval != GDK_KEY_e || p->threads->empty()) return FALSE;
                             sqlite3_stmt* update = nullptr;
                             sqlite3_prepare_v2(p->db, "UPDATE \"CVTThreadSort\" SET \"action_removed\" = 1 WHERE \"folder_id\" = ? AND \"thread_id\" = ?",
                                                -1, &update, nullptr);
                             sqlite3_bind_int64(update, 1, p->folder);
                             sqlite3_bind_int64(update, 2, p->threads->front());
                             sqlite3_step(update);
                             sqlite3_finalize(update);
                             p->threads->erase(p->threads->begin());
                             gtk_string_list_remove(p->strings, 0);
                             return TRUE;
                         }),
                         &state);
        gtk_widget_add_controller(window, keys);
        gtk_window_present(GTK_WINDOW(window));
        // Waits for a real layout, not just a mapped widget: the window asks for a height of 700,
        // and over 500 shows that the list has been given its space. The frame clock used below
        // also needs the window realized.
        ASSERT_TRUE(main_queue::spin_until([&] { return gtk_widget_get_mapped(list_view) && gtk_widget_get_height(list_view) > 500; }, 30s));
        gtk_widget_grab_focus(list_view);
        Painted painted(window);
        test::RealInput input(list_view);
        input.move(100, 50);
        for (int round = -1; round < rounds; ++round) {
            main_queue::spin_until([] { return false; }, 200ms);
            // Each press removes one string, so the first painted frame with fewer than this many
            // is the one wanted: with 9,990 before, the frame that finds 9,989.
            const guint before = g_list_model_get_n_items(G_LIST_MODEL(strings));
            bool left = false;
            Clock::time_point at;
            seen.seen = false;
            auto start = Clock::now();
            painted.on_paint = [&] {
                if (!left && g_list_model_get_n_items(G_LIST_MODEL(strings)) < before) {
                    left = true;
                    at = Clock::now();
                }
            };
            input.key(GDK_KEY_e);
            ASSERT_TRUE(main_queue::spin_until([&] { return left; }, 30s)) << "plain round " << round;
            painted.on_paint = nullptr;
            if (round >= 0) {
                plain.from_press.push_back(ms_between(start, at));
                plain.from_key.push_back(ms_between(seen.seen ? seen.at : start, at));
            }
        }
        // The window goes first, because its key handler points to state, which refers to the
        // strings and the connection released next.
        gtk_window_destroy(GTK_WINDOW(window));
        g_object_unref(strings);
        sqlite3_close(db);
    }
    report("'e' until the row starts to leave", ours, plain);
}

}  // namespace
