// A thread opened from the message list's selection until its page is shown, in a warm reader view: the
// selection published through the account manager, the reader's render of the stored thread, its page view's
// load and the page script's ready report; beside a warm plain WebKit view given the same page's HTML and
// folder, so it loads the same style sheet and runs the same script. Then the thread page's render alone (our
// HTML built from the stored thread, through the store's queue), first and again, beside the plain way of
// making that page (the same messages' HTML concatenated into the templates and written; for the first render,
// which sanitises its bodies, each body also parsed).
// Needs a display; without one it runs itself again under xvfb-run.
//   bench_reader_page [rounds]
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "../tests/Accounts/AccountsTestEnvironment.h"
#include "Accounts/Manager/CVTAccountManager.h"
#include "BenchSupport.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/OperationQueue.h"
#include "ReaderBenchPages.h"
#include "Reader/Render/CVTThreadMacWebDetailDataOperation.h"
#include "Reader/Render/SanitizedBodyCache.h"
#include "Reader/ui/ReaderInstall.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Threads/CVTThreadUtility.h"
#include "WebBench.h"

using namespace vantor;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int thread_length = 10;

// A thread of newsletter messages from one sender, in the folder.
os::ObjectID stored_thread(test::AccountsTestEnvironment& env, const os::ObjectID& account, const os::ObjectID& inbox,
                           int number) {
    return env.write([&](os::Transaction& t) {
        auto owner = t.fetch_existing<CVTAccount>(account);
        auto folder = t.fetch_existing<CVTFolder>(inbox);
        auto thread = t.create<CVTThread>();
        thread->set_account(owner);
        thread->set_gmailThreadId("thread-" + std::to_string(number));
        thread->add_to_folders(folder);
        auto sender = t.create<CVTAddress>();
        sender->set_fullName("Ann Example");
        sender->set_mail("ann@example.com");
        for (int i = 0; i < thread_length; ++i) {
            auto m = t.create<CVTMessage>();
            m->set_thread(thread);
            m->set_account(owner);
            m->set_gmailMessageId(std::to_string(number * 100 + i));
            m->set_subject("Newsletter " + std::to_string(number));
            m->set_snippet("Lorem ipsum dolor sit amet");
            m->set_date(std::chrono::system_clock::from_time_t(1700000000 + number * 1000 + i));
            m->set_html(bench::newsletter_html(i));
            m->set_from(sender);
            m->set_unread(0);
            m->add_to_folders(folder);
        }
        CVTThreadUtility::refresh_thread(thread, t);
        return thread->object_id();
    });
}

// Turns the main context until done holds, without sleeping longer than a tenth of a millisecond between turns,
// so neither side's time has the granularity of a wait in it.
void turn_until(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(100us);
}

std::string file_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void run(int rounds) {
    test::AccountsTestEnvironment env;
    auto account = env.account("ann@vantor.test");
    auto inbox = env.folder(account, folder_type::inbox, "INBOX");
    std::vector<std::shared_ptr<CVTThread>> threads;
    for (int n = 0; n < 2; ++n) threads.push_back(env.main_record<CVTThread>(stored_thread(env, account, inbox, n)));
    auto manager = CVTAccountManager::shared();
    manager->my_selected_folder = env.main_record<CVTFolder>(inbox);
    manager->my_selected_account = manager->my_selected_folder->account();

    // The reader as the main window makes it, listening to the selection.
    auto reader = reader::make_reader_controller([](const fs::path&) {}, [] { return false; });
    int ready = 0, failed = 0;
    reader->page_load_observer = [&](const std::optional<CVTError>& error) {
        if (error) {
            std::fprintf(stderr, "page load failed: %s\n", error->text().c_str());
            ++failed;
        }
        ++ready;
    };
    Gtk::Window reader_window;
    reader_window.set_default_size(700, 800);
    reader_window.set_child(reader->view());
    reader_window.present();

    WebKitWebView* plain = WEBKIT_WEB_VIEW(webkit_web_view_new());
    int finished = 0;
    g_signal_connect(plain, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer count) {
                         if (event == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(count);
                     }),
                     &finished);
    Gtk::Window plain_window;
    plain_window.set_default_size(700, 800);
    gtk_window_set_child(plain_window.gobj(), GTK_WIDGET(plain));
    plain_window.present();

    auto select = [&](std::size_t n) {
        int before = ready;
        manager->select_threads({threads[n % threads.size()]}, false);
        turn_until([&] { return ready > before; });
    };
    // The pages the reader showed, for the plain view, each with its folder as the base, so the plain view
    // shows the same page: its style sheet and script load from beside it and the script runs (its reports go
    // nowhere); after a first round of each.
    std::vector<std::pair<std::string, std::string>> pages;
    for (std::size_t n = 0; n < threads.size(); ++n) {
        select(n);
        auto page = reader->last_render.value_or(fs::path());
        auto base = Glib::filename_to_uri(page.parent_path().string()) + "/";
        pages.emplace_back(file_text(page), base);
    }
    std::size_t shown = threads.size() - 1, loaded = 0;
    // Each thread as if shown for the first time: none of its bodies sanitised before.
    auto subject = [&] {
        SanitizedBodyCache::shared().clear();
        select(++shown);
    };
    auto baseline = [&] {
        int before = finished;
        const auto& [html, base] = pages[++loaded % pages.size()];
        webkit_web_view_load_html(plain, html.c_str(), base.c_str());
        turn_until([&] { return finished > before; });
    };
    auto comparison = bench::compare(rounds, subject, baseline);
    std::printf("thread opened from a selection, %d-message threads (3 shown), %d rounds, %d failed loads\n",
                thread_length, rounds, failed);
    bench::print("selection until the page is shown", 1, comparison, 1.5);
    std::printf("  selection until shown %.1f ms (goal under 150 ms in a warm view) %s\n", comparison.subject * 1e3,
                comparison.subject < 0.15 ? "ok" : "OVER");

    // The render alone, on the reader's own queue as the selection runs it: a thread's first render (none of
    // its bodies sanitised before) and the same thread rendered again (a message joined it, the appearance
    // changed, or it is shown again).
    OperationQueue queue("render", 1);
    auto render_folder = fs::path(*CVTConfig::shared().app_render_path);
    auto render = [&] {
        auto op = make_op<CVTThreadMacWebDetailDataOperation>();
        op->threads = {threads[0]->object_id()};
        op->current_folder = inbox;
        // The reader hears of the page on the main loop, as here: woken by the finished render, not by polling.
        auto heard = std::make_shared<bool>(false);
        op->complete_block = [heard](const CVTBaseOperation::Ptr&) { main_queue::async([heard] { *heard = true; }); };
        queue.add_operation(op);
        auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!*heard && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    };
    auto shown_html = bench::newsletters({0, thread_length - 2, thread_length - 1});
    auto plain_render = [&] { bench::write_plain_page(render_folder / "plain.html", shown_html); };
    // A first render sanitises every body it shows: its baseline parses them too.
    auto first = bench::compare(
        rounds * 3,
        [&] {
            SanitizedBodyCache::shared().clear();
            render();
        },
        [&] { bench::write_parsed_plain_page(render_folder / "plain.html", shown_html); });
    bench::print("thread page, first render", 1, first);
    auto again = bench::compare(rounds * 3, render, plain_render);
    bench::print("thread page, rendered again", 1, again, 5);
    reader_window.unset_child();
}

}  // namespace

// A page load swings by several milliseconds from one to the next: the median of 100 rounds (about ten
// seconds) holds still from run to run where that of 10 did not.
int main(int argc, char** argv) { return bench::web_bench_main(argc, argv, "org.vantor.bench.reader", run, 100); }
