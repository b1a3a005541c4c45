// The reader's page shown until it says it is ready, in a warm view: a 50-message thread page through the
// reader's render queue, page scheme, load rules and isolated page script, beside a plain WebKit view given
// the same HTML directly. Needs a display; without one it runs itself again under xvfb-run.
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <cstdlib>
#include <fstream>

#include "BenchSupport.h"
#include "Platform/Foundation/MainQueue.h"
#include "Reader/CVTHtmlManager.h"
#include "Reader/ui/CVTDetailFullWebViewController.h"

using namespace vantor;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string thread_page(int messages) {
    std::string html = "<!doctype html><html><head><meta charset=\"utf-8\"><style>.m{border-bottom:1px solid #ddd;"
                       "padding:8px}</style></head><body>";
    for (int i = 0; i < messages; ++i) {
        auto id = "M_" + std::to_string(i);
        html += "<div class=\"m\" data-message=\"" + id + "\"><div class=\"cvt-header\"><b>Sender " +
                std::to_string(i) + "</b> &lt;sender" + std::to_string(i) +
                "@example.org&gt;</div><p>Message body " + std::to_string(i) + ": ";
        for (int w = 0; w < 120; ++w) html += "word ";
        html += "</p><blockquote class=\"cvt-quote\">quoted text of the message before</blockquote></div>";
    }
    return html + "</body></html>";
}

void run(int rounds) {
    char pattern[] = "/tmp/vantor-bench-reader-XXXXXX";
    fs::path root = mkdtemp(pattern);
    auto folder = root / "Render";
    fs::create_directories(folder / "thread");
    auto html = thread_page(50);
    std::ofstream(folder / "thread" / "body.html") << html;
    std::ifstream script_file(CVTHtmlManager::resources_folder() / "reader" / "reader.js");
    std::string script{std::istreambuf_iterator<char>(script_file), std::istreambuf_iterator<char>()};

    CVTDetailFullWebViewController::Settings settings;
    settings.render_folder = folder;
    settings.rules_folder = root / "Rules";
    settings.page_script = script;
    settings.render = [page = folder / "thread" / "body.html"](const CVTReaderRenderRequest&) {
        auto op = make_op<CVTOperation<CVTRenderResult>>();
        op->execute_block = [page](const CVTBaseOperation::Ptr& self) {
            static_cast<CVTOperation<CVTRenderResult>&>(*self).finish_result(CVTRenderResult::of_file(page.string()));
        };
        return op;
    };
    auto reader = std::make_shared<CVTDetailFullWebViewController>(settings);
    int ready = 0;
    reader->page_load_observer = [&](const std::optional<CVTError>& error) {
        if (error) std::fprintf(stderr, "page load failed: %s\n", error->text().c_str());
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

    auto subject = [&] {
        int before = ready;
        reader->show_threads_now({});
        main_queue::spin_until([&] { return ready > before; }, 60s);
    };
    auto baseline = [&] {
        int before = finished;
        webkit_web_view_load_html(plain, html.c_str(), "about:blank");
        main_queue::spin_until([&] { return finished > before; }, 60s);
    };
    auto comparison = bench::compare(rounds, subject, baseline);
    std::printf("reader page until ready (50 messages) %8.1f ms | plain view loaded %8.1f ms | ratio %5.2fx | "
                "goal under 300 ms in a warm view: %s\n",
                comparison.subject * 1e3, comparison.baseline * 1e3, comparison.ratio(),
                comparison.subject < 0.3 ? "ok" : "OVER");
    reader_window.unset_child();
    fs::remove_all(root);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("GTK_A11Y", "none", 0);
    if (!gtk_init_check()) return bench::rerun_under_xvfb(argc, argv);
    auto app = Gtk::Application::create("org.vantor.bench.reader", Gio::Application::Flags::NON_UNIQUE);
    main_queue::adopt_current_thread();
    run(argc > 1 ? std::max(1, std::atoi(argv[1])) : 10);
    return 0;
}
