/*
 * Drives composer windows with real key and pointer input and then waits on the main queue until
 * the model, a window or the test server shows the result. The path through a test is mailbox,
 * which fills an account and syncs it, then open_inbox, then press_for_composer or
 * reply_as_its_window_shows, whose result the typing, reading and closing helpers take. Windows
 * reach the test through the manager's on_open hook, which appends them to `opened`; the waits and
 * the teardown both read that list. The account selection, preferences and send settings are
 * reached through shared accessors, so TearDown puts them back for the next test.
 */
#pragma once
// A composer window over the real main window against the test server's mailbox: an account of its own with a
// thread from Ann, the inbox shown, and composers opened with real keys, typed into and closed.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>

#include "../Actions/ChildProcess.h"
#include "Accounts/Manager/CVTAccountManager.h"
#include "Actions/Manager/CVTActionManager.h"
#include "Composer/CVTComposerViewController.h"
#include "Composer/ComposerInstall.h"
#include "Composer/Saving/ComposerDraftSession.h"
#include "Composer/Editor/PreparedComposerWebView.h"
#include "Composer/Manager/CVTComposerManager.h"
#include "Composer/Recipients/CVTComposerSuggestionWindowController.h"
#include "Composer/Sending/CVTComposerButtonsViewController.h"
#include "ViewKit/Windows/WindowPlace.h"
#include "Composer/Window/CVTComposerWindowController.h"
#include "Drafts/Create/CVTDraftUtility.h"
#include "Drafts/DraftsInstall.h"
#include "Drafts/Entry/CVTComposeEntry.h"
#include "Drafts/Entry/CVTComposerMacManager.h"
#include "Drafts/Folder/ComposerPage.h"
#include "Drafts/Operations/DraftSendSettings.h"
#include "Content/Parsing/CVTMessageUtility.h"
#include "Core/Singletons/CVTPreferenceData.h"
#include "LoopbackHttpServer.h"
#include "MainWindow/CVTKeyBoardEvents.h"
#include "Platform/Foundation/UndoManager.h"
#include "MainWindow/Menus/CVTAppMenu.h"
#include "MainWindow/CVTMainViewController.h"
#include "MainWindow/List/CVTMessageViewController.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "MenuWidgets.h"
#include "RealInput.h"
#include "ShownAlert.h"
#include "Store/Model/CVTContact.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTThread.h"
#include "SyncTestEnvironment.h"
#include "ViewKit/CVTColorManager.h"
#include "DrawnLayers.h"

namespace vantor::test {

using namespace std::chrono_literals;

class ComposerWindows : public ::testing::Test {
protected:
    // No Gtk::Application runs here, so GTK and gtkmm's table of wrapper types are set up by hand
    // before the first widget is made.
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    // Declared first, so it is built before the window, the main view and the composers that show
    // its records, and destroyed after them.
    test::SyncTestEnvironment env;
    std::string mail;
    os::ObjectID account;
    std::unique_ptr<Gtk::Window> window;
    std::unique_ptr<CVTMainViewController> main;
    CVTKeyBoardEvents keys;
    std::shared_ptr<CVTComposerManager> manager;
    // Controllers in the order they opened. These strong references keep a controller alive after
    // its window closes, so tests can still look at it, and back() is the newest.
    std::vector<std::shared_ptr<CVTComposerWindowController>> opened;

    void SetUp() override {
        // Makes the thread gtest runs on the main queue's thread, so that the spin_until calls
        // below can run the work queued there.
        main_queue::adopt_current_thread();
        CVTColorManager::shared().set_light_colors();
        drafts::install(Services::current());
        composer::install(Services::current());
        manager = composer::composer_manager();
        // The handler holds a plain pointer to this fixture and is valid only as long as the test
        // object lives. It is the one place that adds to `opened`.
        manager->on_open = [this](const std::shared_ptr<CVTComposerWindowController>& c) { opened.push_back(c); };
        // The editor's style sheet, as the launch copies it.
        std::filesystem::copy(ComposerPage::resources_folder(), *CVTConfig::shared().app_composer_assets_path,
                              std::filesystem::copy_options::overwrite_existing);
    }
    // The order matters: composer work is drained first, then the controllers go, then the main
    // view and its window, and last the shared selection is emptied.
    void TearDown() override {
        Services::current().hooks<DraftSendSettings>().send_delay_seconds = 5.0;
        // 35'000'000 counts decimal megabytes; 35 * 1024 * 1024 would be 36'700'160. A test that
        // lowers this limit or the delay above would otherwise pass its value on to the next one.
        Services::current().hooks<DraftSendSettings>().message_limit_bytes = 35'000'000;
        CVTPreferenceData::shared().remove_value("pref_send_and_archive");
        // Each composer's own queue is emptied while its view controller still exists; a window
        // whose view controller is already gone is skipped.
        for (auto& c : opened)
            if (auto composer = c->composer_view_controller()) composer->composer_queue->wait_until_all_finished();
        // The manager and `opened` both own the controllers, so both lists have to be cleared
        // before the windows can be released.
        manager->composers.clear();
        opened.clear();
        CVTComposerMacManager::shared().composer_queue.wait_until_all_finished();
        // The view belongs to the main view controller, so it is taken out of the window before
        // that controller goes. The window is null in a test that never opened a list.
        if (window) window->unset_child();
        main.reset();
        window.reset();
        // The condition is never true, so this runs the main loop for the full 100 ms and lets
        // callbacks queued by the closing windows finish inside this test.
        main_queue::spin_until([] { return false; }, 100ms);
        auto accounts = CVTAccountManager::shared();
        // The account manager is shared, and a selection left here would point the next test at
        // records of this test's store.
        accounts->my_selected_folder = nullptr;
        accounts->my_selected_account = nullptr;
        accounts->my_selected_threads.clear();
    }

    // An account of its own whose inbox holds one thread from Ann with this body (and the messages of `more`).
    std::vector<testpeer::NewMessage> more;
    void mailbox(const std::string& name, const std::string& html_body = {}) {
        mail = name + "@vantor.test";
        auto& peer = test::sync_peer();
        peer.add_account(mail);
        testpeer::NewMessage m;
        // The text begins with the last header line and carries the blank line that ends the
        // headers, so it has to be appended right after MIME-Version below.
        std::string body = html_body.empty() ? "Content-Type: text/plain\r\n\r\nHello\r\n"
                                             : "Content-Type: text/html; charset=utf-8\r\n\r\n" + html_body + "\r\n";
        m.rfc822 = "From: Ann <ann@example.com>\r\nTo: " + mail + "\r\nSubject: Plans\r\nMessage-ID: <" + mail +
                   "-plans>\r\nMIME-Version: 1.0\r\n" + body;
        m.label_ids = {"INBOX"};
        // Milliseconds since the epoch, and fixed, so the thread's date and its place in the list
        // are the same on every run.
        m.internal_date_ms = 1764547200000;
        peer.add_message(mail, m);
        for (auto& each : more) peer.add_message(mail, each);
        // Comes after every add_message, so the sync finds all the mail at once; open_inbox needs
        // the id stored here.
        account = env.synchronised(mail);
    }

    void open_inbox() { open_list(account, "INBOX"); }
    // The main window over the list of the owner's folder of that label (the unified account's too).
    void open_list(const os::ObjectID& owner, const std::string& label_id) {
        auto accounts = CVTAccountManager::shared();
        // The folder and account are selected before the main view is constructed, so they are in
        // place when it loads its list.
        accounts->my_selected_folder = env.main_record<CVTFolder>(env.folder_shadow(owner, label_id)->folder);
        accounts->my_selected_account = env.main_record(owner);
        main = std::make_unique<CVTMainViewController>();
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(1100, 700);
        window->set_child(main->view());
        window->present();
        auto& list = *main->message_view_controller;
        // In a window 700 high, a list above 500 means the real layout has arrived. The window
        // must also be active to receive real keys. A failed ASSERT in these helpers leaves only
        // the helper, not the test that called it.
        ASSERT_TRUE(main_queue::spin_until([&] { return list.hosting_view()->get_height() > 500 && window->is_active(); }, 60s));
        main->post_load_interface();
        // Keys such as reply act on a thread, so the helper returns only once the list has a row.
        ASSERT_TRUE(main_queue::spin_until([&] { return list.get_table_view()->number_of_rows > 0; }, 60s));
        keys.start_monitoring(*window, main->view());
        // Focus goes to the list last, after the key monitor is attached, so the next key press
        // lands there.
        list.hosting_view()->grab_focus();
    }

    // Presses a key in the main window and waits for the composer window it opens, with its page ready.
    std::shared_ptr<CVTComposerViewController> press_for_composer(guint key) {
        // Needs open_inbox or open_list first. Returns null when no window opens, so callers check
        // the result; a page that never gets ready is reported as a failure, but its composer is
        // still returned.
        test::RealInput input(GTK_WIDGET(main->message_view_controller->hosting_view()->gobj()));
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
        // function has one to return.
        EXPECT_TRUE(input.available());
        // Counted before the key press, so a composer opened earlier is not taken for the new one:
        // with one open, the wait is for the second.
        auto before = opened.size();
        input.key(key);
        EXPECT_TRUE(main_queue::spin_until([&] { return opened.size() > before; }, 60s)) << "no composer opened";
        if (opened.size() <= before) return nullptr;
        auto composer = opened.back()->composer_view_controller();
        EXPECT_TRUE(main_queue::spin_until(
            [&] {
                // The editor's controller may not exist yet while the window loads, so it is
                // checked on each turn before the page is asked.
                auto& editor = composer->editor_view_controller();
                return editor && editor->web_view_controller()->page_ready();
            },
            60s))
            << "the editor page never reported ready";
        EXPECT_TRUE(main_queue::spin_until([&] { return composer->window()->is_active(); }, 30s));
        return composer;
    }

    // Presses r in the main window and gives the reply's window as soon as it is active, its page still loading.
    std::shared_ptr<CVTComposerViewController> reply_as_its_window_shows() {
        auto before = opened.size();
        test::RealInput(GTK_WIDGET(main->message_view_controller->hosting_view()->gobj())).key(GDK_KEY_r);
        // The size is tested first because back() must not be called on an empty list, which it is
        // until the first composer opens.
        bool shown = main_queue::spin_until([&] { return opened.size() > before && opened.back()->window()->is_active(); }, 60s);
        EXPECT_TRUE(shown) << "no reply window became active";
        return shown ? opened.back()->composer_view_controller() : nullptr;
    }

    // Gives the page's answer as JSON text, for example ["none","1",true] for no active element,
    // one selection range and a focused document. A script error comes back as its quoted message,
    // and no answer within 5 s as "?".
    std::string page_state(const std::shared_ptr<CVTComposerViewController>& composer) {
        std::optional<nlohmann::json> result;
        composer->editor_view_controller()->web_view_controller()->composer_wk_web_view()->evaluate(
            "[document.activeElement ? document.activeElement.id : 'none', String(window.getSelection().rangeCount), document.hasFocus()]",
            [&](std::expected<nlohmann::json, std::string> answer) { result = answer ? *answer : nlohmann::json(answer.error()); });
        main_queue::spin_until([&] { return result.has_value(); }, 5s);
        return result ? result->dump() : "?";
    }

    // Types ASCII text as key presses, shifted where the US layout shifts.
    void type(Gtk::Widget& widget, const std::string& text) {
        test::RealInput input(GTK_WIDGET(widget.gobj()));
        ASSERT_TRUE(input.available());
        static const std::string shifted = "~!@#$%^&*()_+{}|:\">?";
        for (char c : text) {
            // The cast keeps isupper defined, since a plain char may be negative.
            bool shift = std::isupper(static_cast<unsigned char>(c)) || shifted.find(c) != std::string::npos;
            // GDK's key values for printable ASCII equal the character codes, so 'a' is sent as
            // 0x61, and 'A' as 0x41 with Shift.
            input.key(c == ' ' ? GDK_KEY_space : static_cast<unsigned char>(c), shift ? GDK_SHIFT_MASK : 0);
        }
    }
    void click(Gtk::Widget& widget, double x, double y) {
        test::RealInput input(GTK_WIDGET(widget.gobj()));
        ASSERT_TRUE(input.available());
        // x and y count from the widget's own corner. The pointer moves first, so the press and
        // the release both fall on the target.
        input.move(x, y);
        input.button(1, true);
        input.button(1, false);
    }

    void click_center(Gtk::Widget& widget) { click(widget, widget.get_width() / 2.0, widget.get_height() / 2.0); }

    // A read of the test server's API; none when it answers with an error (a draft replaced meanwhile).
    std::optional<nlohmann::json> server_get(const std::string& path) {
        // Reads as the account in `mail`, so mailbox must have run; each call takes a new token.
        httplib::Client client("127.0.0.1", test::sync_peer().port());
        httplib::Headers headers{{"Authorization", "Bearer " + test::sync_peer().issue_token(mail)}};
        auto reply = client.Get(("/gmail/v1/users/me" + path).c_str(), headers);
        if (!reply || reply->status >= 300) return std::nullopt;
        // Parsing without exceptions marks a malformed body as discarded, which the next line
        // turns into no result.
        auto body = nlohmann::json::parse(reply->body, nullptr, false);
        return body.is_discarded() ? std::nullopt : std::optional(body);
    }
    // The messages the test server holds with this label, in full.
    std::vector<nlohmann::json> server_messages(const std::string& label) {
        // The list call gives only ids, so each message is fetched again in full. One that
        // vanishes in between is left out, and a failed list call looks the same as an empty
        // label.
        std::vector<nlohmann::json> out;
        auto list = server_get("/messages?q=label%3A" + label);
        for (const auto& m : list ? list->value("messages", nlohmann::json::array()) : nlohmann::json::array())
            if (auto full = server_get("/messages/" + m["id"].get<std::string>() + "?format=full")) out.push_back(*full);
        return out;
    }
    // Takes a message fetched in full, since the payload must be present. The name is matched with
    // its exact case, the first match wins, and a missing header gives an empty string.
    static std::string header(const nlohmann::json& message, const std::string& name) {
        for (const auto& h : message["payload"].value("headers", nlohmann::json::array()))
            if (h.value("name", "") == name) return h.value("value", "");
        return {};
    }
    // Walks the MIME tree depth first, because attachments sit in nested multipart parts. Names
    // are appended, so the caller passes an empty vector.
    static void file_names(const nlohmann::json& part, std::vector<std::string>& out) {
        if (!part.value("filename", "").empty()) out.push_back(part["filename"]);
        for (const auto& child : part.value("parts", nlohmann::json::array())) file_names(child, out);
    }
    bool sending_banner() { return main->message_view_controller->list_status->is_shown("sending"); }
    bool draft_kept(os::ObjectID id) {
        return env.write([&](os::Transaction& t) {
            // A record that still exists but is marked deleted, or has left the drafts folder,
            // does not count as kept.
            auto draft = t.fetch_existing<CVTLocalMessage>(id);
            return draft && draft->local_deleted_draft() == 0 && CVTMessageUtility::has_folder_of_type(*draft, folder_type::draft);
        });
    }

    // Types into a recipient row and makes the text a token with Return.
    void add_recipient(const std::shared_ptr<CVTComposerViewController>& composer, const std::string& address) {
        auto& to = composer->recipients().token_row(recipient_type::to).field_token;
        // The click below is computed from the field's size, which is zero until the row is laid
        // out.
        ASSERT_TRUE(main_queue::spin_until([&] { return to.get_width() > 0; }, 30s));
        auto before = composer->composer_message->to.size();
        // Aims near the right end, past tokens already there: in a field 400 wide the click lands
        // at x = 380.
        click(to, to.get_width() - 20.0, to.get_height() / 2.0);
        ASSERT_TRUE(main_queue::spin_until([&] { return composer->window()->get_focus() != nullptr; }, 10s));
        type(to, address);
        test::RealInput(GTK_WIDGET(to.gobj())).key(GDK_KEY_Return);
        // Return makes the token, and the model grows by exactly one. On failure the message shows
        // what is still unconverted in the field.
        ASSERT_TRUE(main_queue::spin_until([&] { return composer->composer_message->to.size() == before + 1; }, 30s)) << to.editing_text();
        EXPECT_EQ(composer->composer_message->to.back().mail(), address);
    }
    static bool focused(const std::shared_ptr<CVTComposerViewController>& composer, Gtk::Widget& widget) {
        auto* focus = composer->window()->get_focus();
        // GTK gives the focus of an entry to the text widget inside it, so a focused descendant
        // counts as well.
        return focus && (focus == &widget || focus->is_ancestor(widget));
    }
    // Types into the subject row.
    void type_subject(const std::shared_ptr<CVTComposerViewController>& composer, const std::string& text) {
        auto& subject = composer->recipients().subject_recipients.field_subject;
        click(subject, 20, subject.get_height() / 2.0);
        ASSERT_TRUE(main_queue::spin_until([&] { return focused(composer, subject); }, 10s));
        type(subject, text);
        // The title must equal the whole text, so this suits a subject row that starts out empty.
        ASSERT_TRUE(main_queue::spin_until([&] { return composer->window()->get_title().raw() == text; }, 30s));
    }
    // Clicks into the page (once the page placed its caret there) and types until the message holds the text.
    void type_body(const std::shared_ptr<CVTComposerViewController>& composer, const std::string& text, bool click_first = true) {
        auto& editor = *composer->editor_view_controller();
        auto& web = editor.web_view_controller()->composer_wk_view()->widget();
        if (click_first) {
            auto caret = std::make_shared<bool>(false);
            auto toolbar = editor.on_selection_changed;
            // Wraps the editor's handler instead of replacing it, so the toolbar goes on following
            // the selection while the test learns that the page reported a caret.
            editor.on_selection_changed = [caret, toolbar](const nlohmann::json& state) {
                *caret = true;
                if (toolbar) toolbar(state);
            };
            click(web, 60, 30);
            // Does not stop the helper on failure, so the original handler is put back on the next
            // line either way.
            EXPECT_TRUE(main_queue::spin_until([&] { return web.has_focus() && *caret; }, 10s)) << "no caret in the page";
            editor.on_selection_changed = toolbar;
        }
        // With click_first false the page must already have, or be about to get, the focus.
        ASSERT_TRUE(main_queue::spin_until([&] { return web.has_focus(); }, 10s));
        type(web, text);
        // The search runs over HTML, so the text should avoid characters that HTML escapes: "Q&A"
        // would be held as "Q&amp;A" and not be found.
        ASSERT_TRUE(main_queue::spin_until([&] { return composer->composer_message->html.find(text) != std::string::npos; }, 30s));
    }

    std::string stored_html(const std::shared_ptr<CVTComposerViewController>& composer) {
        // Only the id is taken from the composer; the draft is fetched again in a transaction, so
        // the result is what the store holds, not what the editor has in memory. The draft must
        // still exist there.
        auto id = composer->composer_message->draft->object_id();
        return env.write([&](os::Transaction& t) { return t.fetch_existing<CVTLocalMessage>(id)->html().value_or(""); });
    }

    // Closes the window with its close button's request, answers Save when the save sheet asks, and waits
    // until the manager let the window go.
    void close_window(const std::shared_ptr<CVTComposerViewController>& composer) {
        auto before = manager->composers.size();
        composer->window()->close();
        bool answered = false;
        ASSERT_TRUE(main_queue::spin_until(
            [&] {
                for (auto* w : Gtk::Window::list_toplevels()) {
                    auto* sheet = dynamic_cast<Gtk::MessageDialog*>(w);
                    // The condition runs many times and over every top-level window, so `answered`
                    // makes sure Save is sent once.
                    if (answered || !sheet || !sheet->get_mapped()) continue;
                    EXPECT_EQ(sheet->property_text().get_value().raw(), "Do you want to save your draft?");
                    // Response 0 is the sheet's Save button; the label check below fails if the
                    // responses are ever reordered.
                    auto* save = dynamic_cast<Gtk::Button*>(sheet->get_widget_for_response(0));
                    EXPECT_TRUE(save && save->get_label().raw() == "Save");
                    answered = true;
                    sheet->response(0);
                }
                // A composer that closes without asking also ends the wait, as only the manager's
                // shrinking list counts.
                return manager->composers.size() < before;
            },
            60s))
            << "the window stayed";
    }
};

}  // namespace vantor::test
