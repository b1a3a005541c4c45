// Scrolling the main window's message list (its real controller and row views, the reader a still stand-in)
// through a folder of 2,000 threads, three rows a frame from the top to the end, beside GTK's own list view
// showing the same rows' texts (sender, date, subject, snippet, one label a row of the same height) in a window of
// the same size with its panes at the same places, in the same run and through the same renderer. The figure is
// each painted frame's time on its window's frame clock, from its start to the end of its paint (layout,
// snapshot and render). Goals: the median within 1.3x of the list view's, and no frame over twice the message
// list's own 90th percentile.
// Needs a display; without one it runs itself again under xvfb-run.
//   bench_list_scroll [passes]
#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "../tests/Accounts/AccountsTestEnvironment.h"
#include "Accounts/Manager/CVTAccountManager.h"
#include "BenchSupport.h"
#include "PlainListView.h"
#include "Core/Utilities/CVTDateUtility.h"
#include "Platform/Foundation/MainQueue.h"
#include "ShownMainWindow.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Threads/CVTThreadUtility.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

constexpr int rows = 2000;
constexpr int rows_a_frame = 3;
constexpr double row_height = 100;
constexpr int window_width = 1100, window_height = 700;
const char* const account_mail = "ann@vantor.test";

using Clock = std::chrono::steady_clock;

double cpu_seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The time of every frame a window paints while recording: from the frame clock's before-paint to its
// after-paint; beside it the CPU time the main thread and the whole process (the software renderer's threads
// included) spent in it, which tells a frame doing more work from one the system kept waiting.
struct FrameTimes {
    std::vector<double> times, thread_cpu, process_cpu;
    // The main thread's share until the frame's layout ended (ticks and layout); 0 for a frame without a layout
    // phase, whose work is all in its paint.
    std::vector<double> layout_cpu;
    bool recording = false;
    Clock::time_point started;
    double thread_start = 0, process_start = 0, laid_out = 0;  // laid_out: as thread_start until a layout ends
    explicit FrameTimes(GtkWidget* widget) {
        auto* clock = gtk_widget_get_frame_clock(widget);
        g_signal_connect(clock, "before-paint", G_CALLBACK(+[](GdkFrameClock*, FrameTimes* self) {
                             self->started = Clock::now();
                             self->thread_start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
                             self->process_start = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
                             self->laid_out = self->thread_start;
                         }),
                         this);
        // Connected after the toolkit's own layout handler, so it runs when the layout is done.
        g_signal_connect(clock, "layout", G_CALLBACK(+[](GdkFrameClock*, FrameTimes* self) {
                             self->laid_out = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
                         }),
                         this);
        g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, FrameTimes* self) {
                             if (!self->recording) return;
                             self->times.push_back(std::chrono::duration<double>(Clock::now() - self->started).count());
                             self->thread_cpu.push_back(cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - self->thread_start);
                             self->layout_cpu.push_back(self->laid_out - self->thread_start);
                             self->process_cpu.push_back(cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - self->process_start);
                         }),
                         this);
    }
};

// Scrolls by `step` a frame through `set_offset` from the top until `end`, one step per tick of the widget's
// frame clock; returns once the last step is painted.
void scroll_through(GtkWidget* widget, FrameTimes& frames, double end, const std::function<void(double)>& set_offset) {
    struct Run {
        double y = 0, end = 0;
        const std::function<void(double)>* set_offset;
        bool done = false;
    } run{0, end, &set_offset};
    set_offset(0);
    main_queue::spin_until([] { return false; }, 300ms);
    frames.recording = true;
    gtk_widget_add_tick_callback(widget, +[](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
        auto& r = *static_cast<Run*>(data);
        if (r.y >= r.end) {
            r.done = true;
            return G_SOURCE_REMOVE;
        }
        r.y = std::min(r.end, r.y + rows_a_frame * row_height);
        (*r.set_offset)(r.y);
        return G_SOURCE_CONTINUE;
    }, &run, nullptr);
    main_queue::spin_until([&] { return run.done; }, 120s);
    main_queue::spin_until([] { return false; }, 100ms);
    frames.recording = false;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(double(v.size()) * p))];
}

std::string sender_of(int i) { return "Sender " + std::to_string(i % 300); }
std::string subject_of(int i) { return "Topic " + std::to_string(i) + " about the quarterly plans"; }
std::string snippet_of(int i) {
    return "About topic " + std::to_string(i) + ": the numbers are in, and the meeting moves to Thursday afternoon "
           "so that everyone can join from the other office.";
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) return bench::rerun_under_xvfb(argc, argv);
    int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    setenv("GTK_A11Y", "none", 0);
    main_queue::adopt_current_thread();
    gtk_init();
    Gtk::init_gtkmm_internals();

    test::AccountsTestEnvironment env;
    auto ann = env.account(account_mail);
    auto inbox = env.folder(ann, folder_type::inbox, "INBOX");
    const auto base = std::chrono::system_clock::now() - std::chrono::hours(24 * 30);
    std::vector<std::string> texts(rows);
    env.write([&](os::Transaction& t) {
        auto owner = t.fetch_existing<CVTAccount>(ann);
        auto folder = t.fetch_existing<CVTFolder>(inbox);
        for (int i = 0; i < rows; ++i) {
            auto thread = t.create<CVTThread>();
            thread->set_account(owner);
            auto sender = t.create<CVTAddress>();
            sender->set_mail("sender" + std::to_string(i % 300) + "@vantor.test");
            sender->set_fullName(sender_of(i));
            // Every fifth thread holds two messages, so rows show their counts too.
            for (int j = 0; j < (i % 5 == 0 ? 2 : 1); ++j) {
                auto m = t.create<CVTMessage>();
                m->set_account(owner);
                m->set_thread(thread);
                m->set_from(sender);
                m->set_subject(subject_of(i));
                m->set_snippet(snippet_of(i));
                m->set_date(base + std::chrono::minutes(i * 10 + j));
                m->set_unread(i % 3 == 0 ? 1 : 0);
                m->add_to_folders(folder);
                if (j == 0) {
                    texts[std::size_t(rows - 1 - i)] = sender_of(i) + "   " + CVTDateUtility::list_date_string(*m->date()) +
                                                        "\n" + subject_of(i) + "\n" + snippet_of(i);
                }
            }
            CVTThreadUtility::refresh_thread(thread, t);
        }
        return true;
    });

    // The client: the main window with the sidebar and the list, the reader a still label.
    auto manager = CVTAccountManager::shared();
    manager->select_folder(nullptr, false);
    bench::ShownMainWindow shown;
    auto& list = shown.list();
    manager->select_folder(env.main_record<CVTFolder>(inbox), false);
    auto& table = *list.get_table_view();
    main_queue::spin_until([&] { return table.number_of_rows == rows && !table.is_animating_batches(); }, 60s);
    if (table.number_of_rows != rows) {
        std::fprintf(stderr, "the list shows %d rows, not %d\n", table.number_of_rows, rows);
        return 1;
    }
    auto* host = GTK_WIDGET(list.hosting_view()->gobj());
    graphene_point_t at;
    graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
    if (!gtk_widget_compute_point(host, shown.toplevel(), &origin, &at)) at = origin;
    int list_width = gtk_widget_get_width(host), list_height = gtk_widget_get_height(host);
    FrameTimes client_frames(shown.toplevel());
    const double client_end = table.scroll_view->vertical_overflow();

    // The plain side: a window of the same size, a space where the sidebar is, the list view where the list is.
    auto* strings = gtk_string_list_new(nullptr);
    for (auto& text : texts) gtk_string_list_append(strings, text.c_str());
    auto* plain_list = bench::plain_row_list_view<int(row_height)>(strings);
    auto* scroller = gtk_scrolled_window_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), plain_list);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_widget_set_size_request(scroller, list_width, list_height);
    gtk_widget_set_valign(scroller, GTK_ALIGN_START);
    gtk_widget_set_margin_top(scroller, int(at.y));
    auto* space = gtk_label_new("sidebar");
    gtk_widget_set_size_request(space, int(at.x), -1);
    auto* reader = gtk_label_new("reader");
    gtk_widget_set_hexpand(reader, TRUE);
    auto* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_append(GTK_BOX(box), space);
    gtk_box_append(GTK_BOX(box), scroller);
    gtk_box_append(GTK_BOX(box), reader);
    auto* plain_window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(plain_window), window_width, window_height);
    gtk_window_set_child(GTK_WINDOW(plain_window), box);
    gtk_window_present(GTK_WINDOW(plain_window));
    main_queue::spin_until([&] { return gtk_widget_get_height(scroller) >= list_height; }, 60s);
    main_queue::spin_until([] { return false; }, 500ms);
    FrameTimes plain_frames(plain_window);
    auto* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
    const double plain_end = gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment);

    std::printf("%d rows, %d a frame: the list %d x %d at (%.0f, %.0f) in a %d x %d window; scroll ends %.0f / %.0f px\n",
                rows, rows_a_frame, list_width, list_height, double(at.x), double(at.y), window_width, window_height,
                client_end, plain_end);
    for (int pass = 0; pass < passes; ++pass) {
        scroll_through(host, client_frames, client_end, [&](double y) {
            table.scroll_view->scroll_to(lum_scroll::wheel, false, 0, y);
        });
        scroll_through(scroller, plain_frames, plain_end, [&](double y) { gtk_adjustment_set_value(adjustment, y); });
    }
    auto& a = client_frames.times;
    auto& b = plain_frames.times;
    std::printf("frames painted: message list %zu, list view %zu\n", a.size(), b.size());
    double median = percentile(a, 0.5), plain_median = percentile(b, 0.5);
    double ratio = plain_median > 0 ? median / plain_median : 0;
    std::printf("%-40s %10.2f ms | list view %9.2f ms | ratio %6.2fx (goal <= 1.3x) %s\n", "scroll frame, median",
                median * 1e3, plain_median * 1e3, ratio, ratio <= 1.3 ? "ok" : "OVER");
    double p90 = percentile(a, 0.9), plain_p90 = percentile(b, 0.9);
    std::printf("%-40s %10.2f ms | list view %9.2f ms | ratio %6.2fx\n", "scroll frame, 90th percentile", p90 * 1e3,
                plain_p90 * 1e3, plain_p90 > 0 ? p90 / plain_p90 : 0);
    double worst = percentile(a, 1), plain_worst = percentile(b, 1);
    std::printf("%-40s %10.2f ms | list view %9.2f ms | %.2fx its p90 (goal <= 2x) %s; list view %.2fx its p90\n",
                "scroll frame, worst", worst * 1e3, plain_worst * 1e3, p90 > 0 ? worst / p90 : 0,
                worst <= 2 * p90 ? "ok" : "OVER", plain_p90 > 0 ? plain_worst / plain_p90 : 0);
    // The slowest frames with the CPU time they took, and the frames that took the most CPU: a slow frame whose
    // CPU time is near the median's was kept waiting (by the system), not given more work.
    auto slowest = [](const FrameTimes& frames, const std::vector<double>& by) {
        std::vector<std::size_t> order(by.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](auto x, auto y) { return by[x] > by[y]; });
        for (std::size_t i = 0; i < std::min<std::size_t>(6, order.size()); ++i) {
            auto at = order[i];
            std::printf(" #%zu %.1f/%.1f(%.1f)/%.1f", at, frames.times[at] * 1e3, frames.thread_cpu[at] * 1e3,
                        frames.layout_cpu[at] * 1e3, frames.process_cpu[at] * 1e3);
        }
        std::printf("\n");
    };
    for (auto* side : {&client_frames, &plain_frames}) {
        const char* name = side == &client_frames ? "message list" : "list view";
        std::printf("  %s, CPU a frame: main thread median %.2f ms, p90 %.2f ms, worst %.2f ms; process median %.2f ms, "
                    "p90 %.2f ms, worst %.2f ms\n", name, percentile(side->thread_cpu, 0.5) * 1e3,
                    percentile(side->thread_cpu, 0.9) * 1e3, percentile(side->thread_cpu, 1) * 1e3,
                    percentile(side->process_cpu, 0.5) * 1e3, percentile(side->process_cpu, 0.9) * 1e3,
                    percentile(side->process_cpu, 1) * 1e3);
        std::printf("  %s, main thread in ticks and layout: median %.2f ms, worst %.2f ms (0: no layout phase)\n", name,
                    percentile(side->layout_cpu, 0.5) * 1e3, percentile(side->layout_cpu, 1) * 1e3);
        std::printf("  %s, slowest frames (#frame wall/thread CPU(of it until laid out)/process CPU ms):", name);
        slowest(*side, side->times);
        std::printf("  %s, most main-thread CPU:", name);
        slowest(*side, side->thread_cpu);
    }
    std::printf("goals: median within 1.3x, no frame over 2x its 90th percentile %s\n",
                ratio <= 1.3 && worst <= 2 * p90 ? "ok" : "OVER");
    std::fflush(stdout);

    gtk_window_destroy(GTK_WINDOW(plain_window));
    g_object_unref(strings);
    return 0;
}
