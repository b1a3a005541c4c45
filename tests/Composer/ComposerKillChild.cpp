// A composer window in a process of its own, for the composer's kill test: it opens a new message as the
// key c does, clicks into the page and types --text with real key events, and once the auto-save has had 6
// seconds after the last key it writes a byte to --signal-fd and waits to be killed. With --host-down 1 Gmail's
// host has stopped answering before the first key, as the refresh cycle reports a failed exchange.
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <filesystem>
#include <string>

#include "../Actions/CrashChildSession.h"
#include "Composer/CVTComposerViewController.h"
#include "Composer/ComposerInstall.h"
#include "Composer/Manager/CVTComposerManager.h"
#include "Composer/Window/CVTComposerWindowController.h"
#include "Drafts/DraftsInstall.h"
#include "Drafts/Entry/CVTComposeEntry.h"
#include "Drafts/Entry/CVTComposerMacManager.h"
#include "Drafts/Folder/ComposerPage.h"
#include "RealInput.h"

using namespace vantor;
using namespace std::chrono_literals;

int main(int argc, char** argv) {
    gtk_init();
    Gtk::init_gtkmm_internals();
    test::CrashChildSession session("composer_kill_child", argc, argv);
    drafts::install(Services::current());
    composer::install(Services::current());
    std::filesystem::copy(ComposerPage::resources_folder(), *CVTConfig::shared().app_composer_assets_path,
                          std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive);

    auto manager = composer::composer_manager();
    std::shared_ptr<CVTComposerWindowController> opened;
    manager->on_open = [&](const std::shared_ptr<CVTComposerWindowController>& c) { opened = c; };
    CVTComposeEntry::open_composer(cvt_action_type::compose, nullptr, nullptr, CVTComposerMacManager::shared());
    std::shared_ptr<CVTComposerViewController> composer;
    bool ready = main_queue::spin_until(
        [&] {
            composer = opened ? opened->composer_view_controller() : nullptr;
            return composer && composer->composer_message && composer->editor_view_controller()->web_view_controller()->page_ready() &&
                   composer->window()->is_active();
        },
        50s);
    if (!ready) session.fail("the composer never got ready");
    if (session.options["--host-down"] == "1") {
        CVTReachability::shared().exchange_finished(false);
        if (CVTReachability::shared().can_reach_host()) session.fail("the host still counts as reachable");
    }

    // A new message opens without the caret in the body: a click puts it there, and the page says so.
    auto& editor = *composer->editor_view_controller();
    auto& web = editor.web_view_controller()->composer_wk_view()->widget();
    bool caret = false;
    auto toolbar = editor.on_selection_changed;
    editor.on_selection_changed = [&caret, toolbar](const nlohmann::json& state) {
        caret = true;
        if (toolbar) toolbar(state);
    };
    test::RealInput input(GTK_WIDGET(web.gobj()));
    if (!input.available()) session.fail("no display for real input");
    input.move(60, 30);
    input.button(1, true);
    input.button(1, false);
    if (!main_queue::spin_until([&] { return web.has_focus() && caret; }, 10s)) session.fail("the page took no focus");
    editor.on_selection_changed = toolbar;
    auto text = session.options["--text"];
    for (char c : text) input.key(c == ' ' ? GDK_KEY_space : static_cast<unsigned char>(c));
    if (!main_queue::spin_until([&] { return composer->composer_message->html.find(text) != std::string::npos; }, 20s))
        session.fail("the typed text never reached the message");
    // The time the test gives the auto-save after the last key: no event to wait for, by definition.
    main_queue::spin_until([] { return false; }, 6s);
    test::stop_here(session.signal_fd);
}
