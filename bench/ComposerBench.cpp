// The composer's editor in a warm process: from asking the composer manager for a composer on a stored reply
// draft (its window, its controllers, the draft's page written and loaded through the page scheme, load rules
// and isolated page script) until the page reports ready and its HTML was read back, with the manager's
// prepared editor view and without one; and from a key press until the message's HTML holds the character.
// Each beside the same page loaded again in a plain WebKit view (ready when loaded; a key counted when an input
// listener of the page changed the title). Needs a display; without one it runs itself again under xvfb-run.
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <cstdlib>

#include "Accounts/Manager/CVTAccountManager.h"
#include "Actions/Manager/CVTActionManager.h"
#include "BenchSupport.h"
#include "Composer/CVTComposerViewController.h"
#include "Composer/ComposerInstall.h"
#include "Composer/Editor/CVTComposerEditorWebViewController.h"
#include "Composer/Editor/PreparedComposerWebView.h"
#include "Composer/Manager/CVTComposerManager.h"
#include "Composer/Window/CVTComposerWindowController.h"
#include "Drafts/DraftsInstall.h"
#include "Drafts/Entry/CVTComposerMacManager.h"
#include "Drafts/Folder/ComposerPage.h"
#include "DraftsTestEnvironment.h"
#include "Platform/Foundation/MainQueue.h"
#include "RealInput.h"
#include "WebBench.h"

using namespace vantor;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string reply_body() {
    std::string quote = "<p>Hello,</p>";
    for (int i = 0; i < 40; ++i) quote += "<p>Quoted paragraph " + std::to_string(i) + " with a few words of text.</p>";
    return quote;
}

void run(int rounds) {
    test::DraftsTestEnvironment env;
    drafts::install(Services::current());
    composer::install(Services::current());
    auto manager = composer::composer_manager();
    fs::copy(ComposerPage::resources_folder(), *CVTConfig::shared().app_composer_assets_path,
             fs::copy_options::overwrite_existing);
    CVTAccountManager::shared()->my_selected_folder = env.main_record<CVTFolder>(env.folders["INBOX"]);
    auto answered = env.served(test::mail_text(
        "From: Ann <ann@example.com>\r\nTo: me@vantor.test\r\nSubject: Plans\r\nContent-Type: text/html; charset=utf-8\r\n",
        reply_body() + "\r\n"));

    std::shared_ptr<CVTComposerWindowController> open;
    manager->on_open = [&](const std::shared_ptr<CVTComposerWindowController>& c) { open = c; };
    auto close_open = [&] {
        if (!open) return;
        open->composer_view_controller()->composer_queue->wait_until_all_finished();
        manager->composers.erase(open);
        open->window()->set_visible(false);
        open->window()->unset_child();
        open.reset();
        main_queue::spin_until([] { return false; }, 50ms);
    };
    auto web_of = [&] { return open->composer_view_controller()->editor_view_controller()->web_view_controller(); };
    // A composer on a new reply draft, from the manager until its page is ready.
    auto open_composer = [&] {
        auto draft = env.write([&](os::Transaction& t) {
            return env.create(t, composer_type::reply, env.folders["INBOX"], answered)->object_id();
        });
        auto record = env.main_record<CVTLocalMessage>(draft);
        return bench::seconds_of([&] {
            open.reset();
            manager->open_composer(record);
            main_queue::spin_until([&] { return open && web_of() && web_of()->page_ready(); }, 60s);
        });
    };
    auto prepared = manager->prepared_editor();
    auto wait_prepared = [&] { main_queue::spin_until([&] { return prepared->ready(); }, 60s); };

    WebKitWebView* plain = WEBKIT_WEB_VIEW(webkit_web_view_new());
    int finished = 0;
    g_signal_connect(plain, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer count) {
                         if (event == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(count);
                     }),
                     &finished);
    Gtk::Window plain_window;
    plain_window.set_default_size(800, 800);
    gtk_window_set_child(plain_window.gobj(), GTK_WIDGET(plain));
    plain_window.present();
    auto plain_page = ComposerPage::page_with_content(ComposerPage::safe_body(reply_body()), composer_appearance::light);
    auto baseline_open = [&] {
        return bench::seconds_of([&] {
            int before = finished;
            webkit_web_view_load_html(plain, plain_page.c_str(), "about:blank");
            main_queue::spin_until([&] { return finished > before; }, 60s);
        });
    };

    // The first of each side warms up; the prepared view is remade between rounds, as between two composers.
    std::vector<double> warm, cold, baseline;
    wait_prepared();
    open_composer();
    close_open();
    baseline_open();
    for (int i = 0; i < rounds; ++i) {
        wait_prepared();
        warm.push_back(open_composer());
        close_open();
        baseline.push_back(baseline_open());
    }
    // Without a prepared view: a new view, and so a new web process, for each composer.
    manager->keep_editor_prepared(nullptr);
    main_queue::spin_until([] { return false; }, 200ms);
    auto settings = ComposerPageSettings::standard();
    if (prepared->holds()) prepared->take(settings, PreparedComposerWebView::prepared_folder(settings));
    for (int i = 0; i < std::min(rounds, 3); ++i) {
        cold.push_back(open_composer());
        close_open();
    }
    bench::Comparison opening{bench::median(warm), bench::median(baseline)};
    std::printf("composer opened until its page is ready %8.1f ms | plain view loaded %8.1f ms | ratio %5.2fx | "
                "goal under 300 ms in a warm process: %s\n",
                opening.subject * 1e3, opening.baseline * 1e3, opening.ratio(), opening.subject < 0.3 ? "ok" : "OVER");
    std::printf("  the same without the manager's prepared view %8.1f ms (ratio %5.2fx to the plain view)\n",
                bench::median(cold) * 1e3, bench::median(cold) / opening.baseline);

    // Keys: the reply's caret is in the body; a real key press until the message's HTML holds it.
    open_composer();
    auto web = web_of();
    auto composer = open->composer_view_controller();
    auto& web_widget = web->composer_wk_view()->widget();
    open->window()->present();
    main_queue::spin_until([&] { return open->window()->is_active() && web_widget.has_focus(); }, 10s);
    test::RealInput composer_keys(GTK_WIDGET(web_widget.gobj()));
    auto count = [](const std::string& text) { return std::count(text.begin(), text.end(), 'x'); };
    auto subject_key = [&] {
        auto before = count(composer->composer_message->html);
        composer_keys.key(GDK_KEY_x);
        main_queue::spin_until([&] { return count(composer->composer_message->html) > before; }, 10s);
    };
    subject_key();

    // The plain page's editing area listens for input from the page's main world (its policy lets no inline
    // handler run) and has the caret.
    int loaded = finished;
    webkit_web_view_load_html(plain, plain_page.c_str(), "about:blank");
    main_queue::spin_until([&] { return finished > loaded; }, 10s);
    // Without a window manager presenting a window does not give it the keyboard: the X focus is set.
    plain_window.present();
    test::RealInput(GTK_WIDGET(plain)).focus_window();
    main_queue::spin_until([&] { return plain_window.is_active(); }, 10s);
    gtk_widget_grab_focus(GTK_WIDGET(plain));
    const char* listen =
        "var area = document.querySelector('[contenteditable]'); area.focus();"
        "area.addEventListener('input', function () { document.title = String(area.innerHTML.length); }); true";
    bool listening = false;
    webkit_web_view_evaluate_javascript(
        plain, listen, -1, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer done) {
            g_autoptr(JSCValue) value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
            *static_cast<bool*>(done) = value != nullptr;
        },
        &listening);
    main_queue::spin_until([&] { return listening; }, 10s);
    test::RealInput plain_keys(GTK_WIDGET(plain));
    bool plain_timed_out = false;
    auto baseline_key = [&] {
        std::string before = webkit_web_view_get_title(plain) ? webkit_web_view_get_title(plain) : "";
        plain_keys.key(GDK_KEY_x);
        plain_timed_out |= !main_queue::spin_until(
            [&] {
                const char* title = webkit_web_view_get_title(plain);
                return title && before != title;
            },
            10s);
    };
    baseline_key();
    // Keys go to the active window: each side is timed in a block of its own.
    std::vector<double> baseline_times;
    for (int i = 0; i < rounds; ++i) baseline_times.push_back(bench::seconds_of(baseline_key));
    open->window()->present();
    composer_keys.focus_window();
    main_queue::spin_until([&] { return open->window()->is_active(); }, 10s);
    subject_key();
    std::vector<double> subject_times;
    for (int i = 0; i < rounds; ++i) subject_times.push_back(bench::seconds_of(subject_key));
    bench::Comparison keys{bench::median(subject_times), bench::median(baseline_times)};
    std::printf("key press until the message HTML holds it %6.1f ms | plain page's input listener %6.1f ms%s | ratio %5.2fx | "
                "goal under 50 ms: %s\n",
                keys.subject * 1e3, keys.baseline * 1e3, plain_timed_out ? " (TIMED OUT)" : "", keys.ratio(),
                keys.subject < 0.05 ? "ok" : "OVER");

    composer.reset();
    web.reset();
    close_open();
    CVTComposerMacManager::shared().composer_queue.wait_until_all_finished();
    CVTActionManager::shared().sender_queue.wait_until_all_finished();
    CVTAccountManager::shared()->my_selected_folder = nullptr;
}

}  // namespace

int main(int argc, char** argv) { return bench::web_bench_main(argc, argv, "org.vantor.bench.composer", run); }
