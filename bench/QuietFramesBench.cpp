// Frames drawn while nothing visible changes, in the main window's sidebar and list (the reader a still stand-in)
// over a store whose inbox shows its newest
// 60 threads, beside a plain GTK list view in a window of its own in the same run:
//  - a folder load below the visible rows: 1,000 older threads committed in 20 pages of 50, 50 ms apart, as a
//    sync writes them; the frames each window painted from the first page until a second after the last
//    (goal: no more than the plain list, which redraws only for its scroll bar);
//  - idle: the frames painted and the process's CPU time over 20 seconds with both windows shown and nothing
//    happening (goal: no frames, under 0.5 % of a core). The plain list is measured alone first.
// Needs a display; without one it runs itself again under xvfb-run.
//   bench_quiet_frames [idle seconds]
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/Accounts/AccountsTestEnvironment.h"
#include "Accounts/Manager/CVTAccountManager.h"
#include "BenchSupport.h"
#include "MainLoopWork.h"
#include "PlainListView.h"
#include "MainWindow/CVTMainViewController.h"
#include "MainWindow/CVTMainWindowHooks.h"
#include "MainWindow/List/CVTMessageViewController.h"
#include "Platform/Foundation/MainQueue.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Threads/CVTThreadUtility.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

const char* const account_mail = "ann@vantor.test";

// The frames a toplevel's frame clock has painted.
struct Frames {
    int painted = 0;
    explicit Frames(GtkWidget* widget) {
        g_signal_connect(gtk_widget_get_frame_clock(widget), "after-paint",
                         G_CALLBACK(+[](GdkFrameClock*, int* count) { ++*count; }), &painted);
    }
};

// User and system CPU time of this process, in seconds.
double cpu_seconds() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    auto fields = line.substr(line.rfind(')') + 2);
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at < fields.size()) {
        auto next = fields.find(' ', at);
        parts.push_back(fields.substr(at, next - at));
        if (next == std::string::npos) break;
        at = next + 1;
    }
    // utime and stime are the 14th and 15th fields of the line, the 12th and 13th after the name.
    return (std::stod(parts.at(11)) + std::stod(parts.at(12))) / double(sysconf(_SC_CLK_TCK));
}

void turn_for(double seconds) {
    bool over = false;
    g_timeout_add(guint(seconds * 1000), +[](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &over);
    while (!over) g_main_context_iteration(nullptr, TRUE);
}

std::string subject_of(int i) { return "Topic " + std::to_string(i); }

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) return bench::rerun_under_xvfb(argc, argv);
    double idle_seconds = argc > 1 ? std::atof(argv[1]) : 20;
    main_queue::adopt_current_thread();
    gtk_init();
    Gtk::init_gtkmm_internals();

    test::AccountsTestEnvironment env;
    auto ann = env.account(account_mail);
    auto inbox = env.folder(ann, folder_type::inbox, "INBOX");
    const auto base = std::chrono::system_clock::now() - std::chrono::hours(24 * 365);
    // Threads numbered by age: 0 is the oldest. The first 1,000 come later, in pages, below the 60 shown.
    auto write_threads = [&](int from, int to) {
        env.write([&](os::Transaction& t) {
            auto owner = t.fetch_existing<CVTAccount>(ann);
            auto folder = t.fetch_existing<CVTFolder>(inbox);
            for (int i = from; i < to; ++i) {
                auto thread = t.create<CVTThread>();
                thread->set_account(owner);
                auto sender = t.create<CVTAddress>();
                sender->set_mail("sender" + std::to_string(i) + "@vantor.test");
                sender->set_fullName("Sender " + std::to_string(i));
                auto m = t.create<CVTMessage>();
                m->set_account(owner);
                m->set_thread(thread);
                m->set_from(sender);
                m->set_subject(subject_of(i));
                m->set_snippet("About topic " + std::to_string(i));
                m->set_date(base + std::chrono::minutes(i));
                m->add_to_folders(folder);
                CVTThreadUtility::refresh_thread(thread, t);
            }
            return true;
        });
    };
    const int later = 1000, shown_first = 60, pages = 20;
    write_threads(later, later + shown_first);

    // The plain side: a list view of strings in a window of the list's size.
    auto* strings = gtk_string_list_new(nullptr);
    for (int i = later + shown_first - 1; i >= later; --i) gtk_string_list_append(strings, subject_of(i).c_str());
    auto* plain_list = bench::plain_list_view(strings);
    auto* scroller = gtk_scrolled_window_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), plain_list);
    auto* plain_window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(plain_window), 380, 700);
    gtk_window_set_child(GTK_WINDOW(plain_window), scroller);
    gtk_window_present(GTK_WINDOW(plain_window));
    Frames plain_frames(plain_window);
    turn_for(1);

    // Idle, the plain list alone.
    double cpu = cpu_seconds();
    int frames = plain_frames.painted;
    turn_for(idle_seconds);
    double plain_idle_cpu = (cpu_seconds() - cpu) / idle_seconds;
    int plain_idle_frames = plain_frames.painted - frames;

    // The client's panes showing the inbox.
    auto manager = CVTAccountManager::shared();
    manager->select_folder(nullptr, false);
    // A still stand-in for the reader (a web view of its own): the panes measured are the sidebar and the list.
    CVTMainWindowHooks::shared().make_reader_pane = [] { return std::make_shared<Gtk::Label>("reader"); };
    auto main = std::make_unique<CVTMainViewController>();
    auto window = std::make_unique<Gtk::Window>();
    window->set_default_size(1100, 700);
    window->set_child(main->view());
    window->present();
    auto& list = *main->message_view_controller;
    main_queue::spin_until([&] { return list.hosting_view() && list.hosting_view()->get_height() > 500; }, 60s);
    main->post_load_interface();
    Frames client_frames(GTK_WIDGET(window->gobj()));
    manager->select_folder(env.main_record<CVTFolder>(inbox), false);
    auto& table = *list.get_table_view();
    main_queue::spin_until([&] { return table.number_of_rows == shown_first && !table.is_animating_batches(); }, 60s);
    turn_for(2);

    // Idle, both shown.
    cpu = cpu_seconds();
    frames = client_frames.painted;
    int plain_before = plain_frames.painted;
    turn_for(idle_seconds);
    double client_idle_cpu = (cpu_seconds() - cpu) / idle_seconds;
    int client_idle_frames = client_frames.painted - frames;
    std::printf("idle over %.0f s:\n", idle_seconds);
    std::printf("%-40s %6d frames, CPU %.2f %% of a core | baseline %d frames, %.2f %% (plain list alone; %d while the "
                "client was shown) | goal 0 frames, < 0.5 %% %s\n",
                "  the client's panes", client_idle_frames, client_idle_cpu * 100, plain_idle_frames, plain_idle_cpu * 100,
                plain_frames.painted - plain_before,
                client_idle_frames == 0 && client_idle_cpu < 0.005 ? "ok" : "OVER");

    // The load below the visible rows, both sides paced alike.
    int client_load = client_frames.painted, plain_load = plain_frames.painted;
    auto start = std::chrono::steady_clock::now();
    for (int p = 0; p < pages; ++p) {
        int to = later - p * (later / pages), from = to - later / pages;
        write_threads(from, to);
        std::vector<std::string> texts;
        for (int i = to - 1; i >= from; --i) texts.push_back(subject_of(i));
        std::vector<const char*> items;
        for (auto& t : texts) items.push_back(t.c_str());
        items.push_back(nullptr);
        gtk_string_list_splice(strings, g_list_model_get_n_items(G_LIST_MODEL(strings)), 0, items.data());
        turn_for(0.05);
    }
    main_queue::spin_until([&] { return table.number_of_rows == later + shown_first && !table.is_animating_batches(); }, 60s);
    double load_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    turn_for(1);
    int client_load_frames = client_frames.painted - client_load, plain_load_frames = plain_frames.painted - plain_load;
    std::printf("a load of %d threads below the visible rows, in %d pages over %.1f s (+1 s after):\n", later, pages, load_seconds);
    std::printf("%-40s %6d frames | baseline %d frames (plain list, same pages) | ratio %.2fx (goal <= 1.0x) %s\n",
                "  the client's panes", client_load_frames, plain_load_frames,
                plain_load_frames ? double(client_load_frames) / plain_load_frames : double(client_load_frames),
                client_load_frames <= std::max(plain_load_frames, 1) ? "ok" : "OVER");

    window->unset_child();
    main.reset();
    window.reset();
    gtk_window_destroy(GTK_WINDOW(plain_window));
    g_object_unref(strings);
    return 0;
}
