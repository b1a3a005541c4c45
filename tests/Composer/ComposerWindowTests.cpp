// Composer windows opened from the real main window against the test server's mailbox: the key c and Reply
// open a window of their own on a new draft, text typed with real key events reaches the draft in the store,
// a hostile quoted message runs and fetches nothing, closing ends with the draft saved, and a draft that cannot
// become a message is explained in words with no window shown. Whole messages typed with real keys are sent by the Send button and the send
// keys (with the sending banner and its Cancel), and the toolbar, the strip and the recipient rows work in
// the window.
#include <signal.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>

#include "Actions/Create/CVTActionCreateDataOperation.h"
#include "ComposerWindowsFixture.h"
#include "LogCapture.h"
#include "WebProcesses.h"

namespace vantor {
namespace {

using namespace std::chrono_literals;
using test::ComposerWindows;

// Holds a queue's worker until the test lets it go, at the latest when the gate goes however the test ends: the
// held block waits on the gate itself, no polling.
class QueueGate {
public:
    // The block to put on the queue; `held` (if given) is set once the worker has reached it.
    std::function<void()> hold(std::shared_ptr<std::atomic<bool>> held = nullptr) const {
        return [opened = opened_, held] {
            if (held) *held = true;
            opened.wait();
        };
    }
    void open() {
        if (!std::exchange(open_, true)) opening_->set_value();
    }
    ~QueueGate() { open(); }

private:
    std::shared_ptr<std::promise<void>> opening_ = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened_ = opening_->get_future().share();
    bool open_ = false;
};

TEST_F(ComposerWindows, KeyCOpensANewMessageWhoseTypedTextReachesTheStoredDraft) {
    mailbox("composer-c");
    open_inbox();
    auto composer = press_for_composer(GDK_KEY_c);
    ASSERT_TRUE(composer);
    ASSERT_EQ(manager->composers.size(), 1u);
    EXPECT_EQ(composer->composer_message->type, composer_type::new_message);
    // 800 x 800 where the screen has room for it with a title bar.
    int width = 0, height = 0;
    composer->window()->get_default_size(width, height);
    auto screen = usable_screen_area();
    ASSERT_TRUE(screen);
    EXPECT_EQ(width, std::min(800, screen->get_width()));
    EXPECT_EQ(height, std::min(800, screen->get_height() - window_title_allowance));
    EXPECT_EQ(composer->window()->get_title(), "New Message");

    // A new message opens without the caret in the body: a click puts it there.
    auto& web = composer->editor_view_controller()->web_view_controller()->composer_wk_view()->widget();
    bool caret_placed = false;
    composer->editor_view_controller()->on_selection_changed = [&](const nlohmann::json&) { caret_placed = true; };
    {
        test::RealInput input(GTK_WIDGET(web.gobj()));
        input.move(60, 30);
        input.button(1, true);
        input.button(1, false);
    }
    ASSERT_TRUE(main_queue::spin_until([&] { return web.has_focus() && caret_placed; }, 10s));
    type(web, "hello there");
    ASSERT_TRUE(main_queue::spin_until([&] { return composer->composer_message->html.find("hello there") != std::string::npos; }, 30s))
        << composer->composer_message->html << " focus "
        << (composer->window()->get_focus() ? G_OBJECT_TYPE_NAME(composer->window()->get_focus()->gobj()) : "none")
        << " active " << composer->window()->is_active() << " main active " << window->is_active() << " page "
        << page_state(composer);
    EXPECT_TRUE(composer->composer_message->is_ever_modified());

    close_window(composer);
    EXPECT_NE(stored_html(composer).find("hello there"), std::string::npos);
    // The close's upload counts as pending until its action record is stored.
    EXPECT_TRUE(main_queue::spin_until([] { return CVTComposerViewController::pending_work() == 0; }, 30s));
}

// An editor whose page stops answering the reads of what it shows is said aloud once the reads have failed a
// few times in a row: the window must not look as if what the user types were kept.
TEST_F(ComposerWindows, AnEditorThatStopsAnsweringIsSaidAloud) {
    mailbox("composer-unanswered");
    open_inbox();
    auto composer = press_for_composer(GDK_KEY_c);
    ASSERT_TRUE(composer);
    auto controller = composer->editor_view_controller()->web_view_controller();
    auto& web = controller->composer_wk_view()->widget();
    type_body(composer, "kept");
    ASSERT_TRUE(main_queue::spin_until([&] { return composer->composer_message->html.find("kept") != std::string::npos; }, 30s));
    std::optional<nlohmann::json> broken;
    controller->composer_wk_web_view()->evaluate("cvt_html = () => { throw new Error('stopped'); }; true",
        [&](std::expected<nlohmann::json, std::string> answer) { broken = answer ? *answer : nlohmann::json(answer.error()); });
    ASSERT_TRUE(main_queue::spin_until([&] { return broken.has_value(); }, 10s));
    ASSERT_EQ(*broken, true) << broken->dump();
    type(web, " lost");
    Gtk::MessageDialog* shown = nullptr;
    ASSERT_TRUE(main_queue::spin_until([&] {
        for (auto* w : Gtk::Window::list_toplevels())
            if (auto* d = dynamic_cast<Gtk::MessageDialog*>(w);
                d && d->get_mapped() && d->property_secondary_text().get_value().find("not being saved") != Glib::ustring::npos)
                shown = d;
        return shown != nullptr;
    }, 30s)) << "the failed reads went by without a word";
    shown->response(Gtk::ResponseType::OK);
}

// Composers open on the editor view the manager prepared while idle (its web process already running), moved to
// the composer's own folder; another is prepared after each. Under X11 a composer that would sit exactly on
// another window of the application moves 20 right and 50 down.
TEST_F(ComposerWindows, ComposersTakeThePreparedEditorAndASecondOneOpensOffset) {
    mailbox("composer-prepared");
    open_inbox();
    auto prepared = manager->prepared_editor();
    ASSERT_TRUE(prepared);
    std::vector<std::shared_ptr<CVTComposerViewController>> composers;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(main_queue::spin_until([&] { return prepared->ready(); }, 60s)) << "no editor prepared";
        auto* prepared_view = prepared->view()->page().web_view();
        std::shared_ptr<CVTComposerViewController> composer;
        if (i == 0) {
            composer = press_for_composer(GDK_KEY_c);
        } else {
            // The main window no longer has the keys (no window manager gives them back): the manager is asked.
            auto inbox = env.folder_shadow(account, "INBOX")->folder;
            auto draft = env.write([&](os::Transaction& t) {
                CVTComposerInfo info;
                info.type = composer_type::new_message;
                info.selected_folder = inbox;
                return CVTDraftUtility::create_local_draft(info, t)->object_id();
            });
            manager->open_composer(env.main_record<CVTLocalMessage>(draft));
            ASSERT_TRUE(main_queue::spin_until([&] { return opened.size() == 2; }, 60s));
            composer = opened.back()->composer_view_controller();
            ASSERT_TRUE(main_queue::spin_until([&] { return composer->editor_view_controller()->web_view_controller()->page_ready(); }, 60s));
        }
        ASSERT_TRUE(composer);
        auto& page = composer->editor_view_controller()->web_view_controller()->composer_wk_view()->page();
        EXPECT_EQ(page.web_view(), prepared_view) << "composer " << i << " made a web view of its own";
        EXPECT_EQ(page.settings().folder, *composer->composer_message->composer_folder)
            << "the page reads its own composer's folder only";
        composers.push_back(composer);
    }
    ASSERT_TRUE(main_queue::spin_until([&] { return prepared->ready(); }, 60s)) << "no editor prepared again";

    auto origin = [](Gtk::Window& w) { return x11_window_origin(w).value_or(std::pair{-1, -1}); };
    auto first = origin(*composers[0]->window()), second = origin(*composers[1]->window());
    ASSERT_NE(first, std::pair(-1, -1)) << "not on X11";
    // Without a window manager every new window starts at one spot: the second moved past the first.
    EXPECT_EQ(second, std::pair(first.first + 20, first.second + 50))
        << "first " << first.first << "," << first.second << " second " << second.first << "," << second.second;
}

TEST_F(ComposerWindows, ReplyOpensWithTheCaretInTheBodyAndTheSameDraftComesToTheFront) {
    mailbox("composer-reply");
    open_inbox();
    auto composer = press_for_composer(GDK_KEY_r);
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->composer_message->type, composer_type::reply);
    EXPECT_EQ(composer->window()->get_title(), "Re: Plans");
    auto& web = composer->editor_view_controller()->web_view_controller()->composer_wk_view()->widget();
    // The reply's caret is in the body at once: typing needs no click.
    ASSERT_TRUE(main_queue::spin_until([&] { return web.has_focus(); }, 10s));
    type(web, "sounds good");
    ASSERT_TRUE(main_queue::spin_until([&] { return composer->composer_message->html.find("sounds good") != std::string::npos; }, 30s));
    auto& html = composer->composer_message->html;
    EXPECT_LT(html.find("sounds good"), html.find("blockquote")) << "typed below the quote";

    // The composer's own draft asked again comes to the front instead of a second window.
    EXPECT_TRUE(manager->front_composer_of_draft(composer->composer_message->zguid));
    EXPECT_FALSE(manager->front_composer_of_draft("no-such-draft"));

    close_window(composer);
    EXPECT_NE(stored_html(composer).find("sounds good"), std::string::npos);
}

// Keys typed the moment a reply's window is active, before its page has loaded, reach the body in order (a
// Return and a Backspace among them); none of them reaches the main window behind it, where e would archive.
TEST_F(ComposerWindows, KeysTypedAsAReplyOpensReachItsBodyAndNotTheMainWindow) {
    mailbox("composer-early-keys");
    auto answered = test::sync_peer().message_ids(mail).front();
    open_inbox();
    auto composer = reply_as_its_window_shows();
    ASSERT_TRUE(composer);
    // The keys the main window gets from now on, before any of its own controllers can take them.
    auto strays = std::make_shared<std::string>();
    auto main_keys = Gtk::EventControllerKey::create();
    main_keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    main_keys->signal_key_pressed().connect(
        [strays](guint keyval, guint, Gdk::ModifierType) {
            *strays += gdk_keyval_name(keyval) ? gdk_keyval_name(keyval) : "?";
            *strays += ' ';
            return false;
        },
        false);
    window->add_controller(main_keys);
    auto& editor = *composer->editor_view_controller()->web_view_controller();
    EXPECT_FALSE(editor.page_ready()) << "the page was ready before the first key: nothing early was typed";
    auto& root = *composer->window()->get_child();
    type(root, "See you on Tuesday.");
    test::RealInput(GTK_WIDGET(root.gobj())).key(GDK_KEY_Return);
    type(root, "Bye!x");
    test::RealInput(GTK_WIDGET(root.gobj())).key(GDK_KEY_BackSpace);
    auto& html = composer->composer_message->html;
    ASSERT_TRUE(main_queue::spin_until([&] { return editor.page_ready() && html.find("Bye!") != std::string::npos; }, 60s))
        << html << "\nto: " << composer->recipients().token_row(recipient_type::to).field_token.editing_text()
        << "\nsubject: " << composer->recipients().subject_recipients.field_subject.get_text();
    auto typed = html.find("See you on Tuesday.");
    EXPECT_NE(typed, std::string::npos) << html;
    EXPECT_LT(typed, html.find("Bye!")) << html;
    EXPECT_EQ(html.find("Bye!x"), std::string::npos) << "the Backspace was lost: " << html;
    EXPECT_LT(html.find("Bye!"), html.find("blockquote")) << "typed below the quote";
    EXPECT_TRUE(main_queue::spin_until([&] { return composer->composer_message->is_ever_modified(); }, 10s));
    EXPECT_EQ(composer->window()->get_title(), "Re: Plans");
    // Typed after the page is ready, keys go straight on.
    type(root, " Ann");
    ASSERT_TRUE(main_queue::spin_until([&] { return html.find("Bye! Ann") != std::string::npos; }, 30s)) << html;
    // GTK has handled every key by now, in order, whichever window it went to.
    EXPECT_EQ(*strays, "") << "keys reached the main window";
    // An e or a Return the main window took has asked for its archive on the main queue already. A block sent the
    // archive's way behind it (the main queue, the serial local action queue, the serial remote one) runs once
    // that archive has been recorded and run against the server.
    auto settled = std::make_shared<std::atomic<bool>>(false);
    main_queue::async([settled] {
        auto& actions = CVTActionManager::shared();
        actions.action_local_queue.add_block([settled, &actions] {
            actions.action_remote_queue.add_block([settled] { *settled = true; });
        });
    });
    ASSERT_TRUE(main_queue::spin_until([&] { return settled->load(); }, 60s)) << "the action queues never got through";
    auto labels = test::sync_peer().message_labels(mail, answered);
    EXPECT_NE(std::find(labels.begin(), labels.end(), "INBOX"), labels.end()) << "a typed e archived the thread";
}

// A recipient row the user goes to while a reply's page loads keeps the keyboard once the page is ready.
TEST_F(ComposerWindows, ARowClickedWhileAReplyLoadsKeepsTheKeys) {
    mailbox("composer-early-row");
    open_inbox();
    auto composer = reply_as_its_window_shows();
    ASSERT_TRUE(composer);
    auto& editor = *composer->editor_view_controller()->web_view_controller();
    auto& to = composer->recipients().token_row(recipient_type::to).field_token;
    ASSERT_TRUE(main_queue::spin_until([&] { return to.get_width() > 0; }, 30s));
    EXPECT_FALSE(editor.page_ready()) << "the page was ready before the click";
    click(to, to.get_width() - 20.0, to.get_height() / 2.0);
    ASSERT_TRUE(main_queue::spin_until([&] { return editor.page_ready() && focused(composer, to); }, 60s));
    type(to, "bob");
    ASSERT_TRUE(main_queue::spin_until([&] { return to.editing_text() == "bob"; }, 30s)) << to.editing_text();
    EXPECT_TRUE(focused(composer, to));
}

// Reply All (a) and Forward (f) open windows of their own, titled and addressed for their kind. A double click on
// a row of Drafts opens its draft; in the inbox a double click opens nothing.
TEST_F(ComposerWindows, ReplyAllForwardAndADoubleClickedDraftOpenTheirOwnWindows) {
    testpeer::NewMessage draft;
    draft.rfc822 = "From: composer-kinds@vantor.test\r\nTo: Bob <bob@example.com>\r\nSubject: Notes\r\nMessage-ID: <notes@vantor.test>\r\n"
                   "MIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nHalf written\r\n";
    draft.label_ids = {"DRAFT"};
    draft.internal_date_ms = 1764550800000;
    more = {draft};
    mailbox("composer-kinds");
    open_inbox();
    struct Kind {
        guint key;
        composer_type type;
        std::string title;
        std::vector<std::string> to;
    };
    for (const auto& kind : {Kind{GDK_KEY_a, composer_type::reply_all, "Re: Plans", {"ann@example.com"}},
                             Kind{GDK_KEY_f, composer_type::forward, "Fwd: Plans", {}}}) {
        SCOPED_TRACE(kind.title);
        auto composer = press_for_composer(kind.key);
        ASSERT_TRUE(composer);
        EXPECT_EQ(composer->composer_message->type, kind.type);
        EXPECT_EQ(composer->window()->get_title().raw(), kind.title);
        std::vector<std::string> to;
        for (const auto& recipient : composer->composer_message->to) to.push_back(recipient.mail());
        EXPECT_EQ(to, kind.to);
        // The page's body is read back after it reports ready.
        EXPECT_TRUE(main_queue::spin_until(
            [&] { return composer->composer_message->html.find("Hello") != std::string::npos; }, 30s))
            << "the message is not quoted";
        close_window(composer);
        // The keys go to the main window's list again.
        test::RealInput(GTK_WIDGET(main->message_view_controller->hosting_view()->gobj())).focus_window();
        ASSERT_TRUE(main_queue::spin_until([&] { return window->is_active(); }, 30s));
        main->message_view_controller->hosting_view()->grab_focus();
    }

    auto& list = *main->message_view_controller;
    auto& rows = *list.hosting_view();
    // Where the list last saw the pointer: it takes the events in order, so a move seen there follows the clicks
    // sent before it.
    auto pointer_x = std::make_shared<double>(-1);
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_motion().connect([pointer_x](double x, double) { *pointer_x = x; });
    rows.add_controller(motion);
    // Each at its own x: presses on one spot within the double-click time would count on as a third and fourth.
    auto double_click_first_row = [&](double x) {
        test::RealInput input(GTK_WIDGET(rows.gobj()));
        ASSERT_TRUE(input.available());
        double y = list.get_table_view()->row_height / 2;
        input.move(x, y);
        for (int i = 0; i < 2; ++i) {
            input.button(1, true);
            input.button(1, false);
        }
        input.move(x + 20, y);
        ASSERT_TRUE(main_queue::spin_until([&] { return std::abs(*pointer_x - (x + 20)) < 1; }, 10s)) << "the list never saw the clicks";
    };
    auto before = opened.size();
    double_click_first_row(120);

    auto refresh = make_op<CVTMultiRefreshFolderOperation>();
    refresh->multiple_refresh_info =
        CVTMultipleRefreshInfo::init(env.folder_shadow(account, "DRAFT"), std::nullopt, nullptr, nullptr, false, false);
    env.run({std::static_pointer_cast<CVTBaseOperation>(refresh)}, 60s);
    CVTAccountManager::shared()->select_folder(env.main_record<CVTFolder>(env.folder_shadow(account, "DRAFT")->folder), false);
    ASSERT_TRUE(main_queue::spin_until(
        [&] { return list.last_folder && list.last_folder->gmailLabelId().value_or("") == "DRAFT" && list.get_table_view()->number_of_rows == 1; }, 30s));
    double_click_first_row(160);
    // The draft's window comes the way a window the inbox's double click asked for would have come, and after it
    // (the main queue and the serial composer queue): once the draft's is open, that one would be too.
    std::shared_ptr<CVTComposerViewController> composer;
    ASSERT_TRUE(main_queue::spin_until(
        [&] {
            for (auto i = before; i < opened.size() && !composer; ++i)
                if (auto c = opened[i]->composer_view_controller(); c && c->composer_message && c->window()->get_title().raw() == "Notes")
                    composer = c;
            return composer != nullptr;
        },
        60s))
        << "the draft did not open";
    EXPECT_EQ(opened.size(), before + 1) << "a double click in the inbox opened a composer";
    EXPECT_EQ(composer->composer_message->type, composer_type::editor);
    ASSERT_EQ(composer->composer_message->to.size(), 1u);
    EXPECT_EQ(composer->composer_message->to[0].mail(), "bob@example.com");
    EXPECT_TRUE(main_queue::spin_until([&] { return composer->composer_message->html.find("Half written") != std::string::npos; }, 30s))
        << composer->composer_message->html;
}

TEST_F(ComposerWindows, AHostileQuotedMessageRunsAndFetchesNothing) {
    test::LoopbackHttpServer remote;
    std::atomic<int> requests{0};
    remote.server().Get(".*", [&](const httplib::Request&, httplib::Response& response) {
        ++requests;
        response.set_content("x", "image/png");
    });
    remote.start();
    const std::string hostile =
        "<html><head><style>body{display:none}</style><link rel=\"stylesheet\" href=\"" + remote.url("/sheet.css") +
        "\"></head><body><p>Quoted words</p>"
        "<script>document.body.setAttribute('data-ran','script')</script>"
        "<img src=\"x\" onerror=\"document.body.setAttribute('data-ran','handler')\">"
        "<img src=\"" + remote.url("/pixel.png") + "\">"
        "<a href=\"javascript:document.body.setAttribute('data-ran','link')\" id=\"js\">click</a>"
        "<iframe src=\"" + remote.url("/frame.html") + "\"></iframe>"
        "<div style=\"background:url(" + remote.url("/bg.png") + ")\">styled</div></body></html>";
    mailbox("composer-hostile", hostile);
    open_inbox();
    auto composer = press_for_composer(GDK_KEY_r);
    ASSERT_TRUE(composer);
    auto web = composer->editor_view_controller()->web_view_controller();
    ASSERT_NE(web->composer_message->html.find("Quoted words"), std::string::npos);
    for (const char* gone : {"<script", "onerror", "javascript:", "<iframe", "pixel.png", "bg.png", "<style"})
        EXPECT_EQ(web->composer_message->html.find(gone), std::string::npos) << gone;

    // Once the page and every image in it have loaded or failed (what they fetched has been answered, their
    // handlers have run), a click on what was a javascript: link; a task later, what ran.
    std::optional<nlohmann::json> ran;
    web->composer_wk_web_view()->call_async(
        "const settled = (e) => new Promise((r) => { e.addEventListener('load', r); e.addEventListener('error', r); });"
        "if (document.readyState !== 'complete') await new Promise((r) => addEventListener('load', r));"
        "await Promise.all([...document.images].filter((i) => !i.complete).map(settled));"
        "const a = document.getElementById('js'); if (a) a.click();"
        "await new Promise((r) => setTimeout(r, 0));"
        "return [document.body.getAttribute('data-ran'), getComputedStyle(document.body).display, document.images.length];",
        [&](std::expected<nlohmann::json, std::string> answer) { ran = answer ? *answer : nlohmann::json(answer.error()); });
    ASSERT_TRUE(main_queue::spin_until([&] { return ran.has_value(); }, 30s));
    EXPECT_EQ((*ran)[0], nullptr) << ran->dump();
    EXPECT_NE((*ran)[1], "none") << "the quoted style sheet reached the page";
    EXPECT_EQ(requests.load(), 0);
    close_window(composer);
}

// Ctrl+W closes a composer through its close rules: an untouched one goes at once, a changed one asks with the
// save sheet. Escape dismisses what is open over the composer (the save sheet as Cancel, the sender menu, the
// recipient suggestions) and leaves the composer itself open.
TEST_F(ComposerWindows, ControlWClosesByTheCloseRulesAndEscapeDismissesSheetsAndPopUps) {
    mailbox("composer-keys");
    open_inbox();
    auto press_in = [](Gtk::Widget& widget, guint key, unsigned modifiers = 0) {
        test::RealInput input(GTK_WIDGET(widget.gobj()));
        ASSERT_TRUE(input.available());
        input.key(key, modifiers);
    };
    auto shown_sheet = [] {
        for (auto* w : Gtk::Window::list_toplevels())
            if (auto* sheet = dynamic_cast<Gtk::MessageDialog*>(w); sheet && sheet->get_mapped()) return sheet;
        return static_cast<Gtk::MessageDialog*>(nullptr);
    };

    auto untouched = press_for_composer(GDK_KEY_c);
    ASSERT_TRUE(untouched);
    press_in(*untouched->window(), GDK_KEY_w, GDK_CONTROL_MASK);
    ASSERT_TRUE(main_queue::spin_until([&] { return manager->composers.empty(); }, 30s)) << "Ctrl+W left the composer";
    EXPECT_FALSE(shown_sheet()) << "an untouched composer asked";
    // Without a window manager the keyboard does not return to the main window by itself.
    test::RealInput(GTK_WIDGET(window->gobj())).focus_window();
    ASSERT_TRUE(main_queue::spin_until([&] { return window->is_active(); }, 30s));
    main->message_view_controller->hosting_view()->grab_focus();

    auto composer = press_for_composer(GDK_KEY_c);
    ASSERT_TRUE(composer);
    type_body(composer, "keep me");
    auto& web = composer->editor_view_controller()->web_view_controller()->composer_wk_view()->widget();
    press_in(web, GDK_KEY_w, GDK_CONTROL_MASK);
    Gtk::MessageDialog* sheet = nullptr;
    ASSERT_TRUE(main_queue::spin_until([&] { return (sheet = shown_sheet()) != nullptr; }, 30s))
        << "no save sheet; composers " << manager->composers.size();
    EXPECT_EQ(sheet->property_text().get_value().raw(), "Do you want to save your draft?");
    test::RealInput(GTK_WIDGET(sheet->gobj())).focus_window();
    ASSERT_TRUE(main_queue::spin_until([&] { return sheet->is_active(); }, 30s));
    press_in(*sheet, GDK_KEY_Escape);
    ASSERT_TRUE(main_queue::spin_until([&] { return !shown_sheet(); }, 30s)) << "Escape left the save sheet";
    EXPECT_EQ(manager->composers.size(), 1u) << "Escape on the save sheet is Cancel";
    EXPECT_TRUE(composer->window()->get_visible());
    test::RealInput(GTK_WIDGET(composer->window()->gobj())).focus_window();
    ASSERT_TRUE(main_queue::spin_until([&] { return composer->window()->is_active(); }, 30s));

    // The sender menu.
    auto* sender = composer->sender_pop_up()->hosting_view();
    ASSERT_TRUE(main_queue::spin_until([&] { return sender->get_width() > 0; }, 30s));
    click(*sender, sender->get_width() / 2.0, sender->get_height() / 2.0);
    GtkWidget* item = test::still_menu_item(GTK_WIDGET(composer->window()->gobj()), mail, 30s);
    ASSERT_TRUE(item) << "the sender menu did not open";
    press_in(*Glib::wrap(item), GDK_KEY_Escape);
    ASSERT_TRUE(main_queue::spin_until([&] { return !test::shown_menu_item(GTK_WIDGET(composer->window()->gobj()), mail); }, 30s))
        << "Escape left the sender menu";

    // The recipient suggestions.
    env.write([&](os::Transaction& t) {
        auto c = t.create<CVTContact>();
        c->set_mail("dora@example.com");
        c->set_fullName("Dora");
        c->set_rank(5);
        c->set_uniqueContactId("dora@example.com_Dora");
    });
    auto& to = composer->recipients().token_row(recipient_type::to).field_token;
    click(to, to.get_width() - 20.0, to.get_height() / 2.0);
    ASSERT_TRUE(main_queue::spin_until([&] { return focused(composer, to); }, 10s));
    type(to, "dor");
    auto suggestions = [&] { return composer->recipients().suggestion_window_controller(); };
    ASSERT_TRUE(main_queue::spin_until([&] { return suggestions() && suggestions()->is_shown(); }, 30s));
    press_in(to, GDK_KEY_Escape);
    ASSERT_TRUE(main_queue::spin_until([&] { return !suggestions() || !suggestions()->is_shown(); }, 30s));
    EXPECT_EQ(manager->composers.size(), 1u);
    EXPECT_TRUE(composer->window()->get_visible());
    close_window(composer);
    EXPECT_NE(stored_html(composer).find("keep me"), std::string::npos);
}

// The Edit menu's key for a composer's toolbar: its accelerator as the menu shows it.
std::string edit_menu_accel(const std::string& label) {
    auto menu = CVTAppMenu::create(std::make_shared<UndoManager>());
    std::string found;
    std::function<void(const Glib::RefPtr<Gio::MenuModel>&)> walk = [&](const Glib::RefPtr<Gio::MenuModel>& model) {
        for (int i = 0; i < model->get_n_items(); ++i) {
            gchar* shown = nullptr;
            gchar* accel = nullptr;
            if (g_menu_model_get_item_attribute(model->gobj(), i, "label", "s", &shown) && shown == label &&
                g_menu_model_get_item_attribute(model->gobj(), i, "accel", "s", &accel))
                found = accel;
            g_free(shown);
            g_free(accel);
            for (auto link : {Gio::MenuModel::Link::SECTION, Gio::MenuModel::Link::SUBMENU})
                if (auto child = model->get_item_link(i, link)) walk(child);
        }
    };
    walk(menu->main_menu);
    return found;
}

// Tab from the subject puts the keyboard and the caret in the body, so what is typed next is written there;
// Shift+Tab from the body goes back to the subject; the Edit menu's Go to Toolbar key reaches the toolbar.
TEST_F(ComposerWindows, TabFromTheSubjectWritesInTheBodyAndTheEditMenuKeyReachesTheToolbar) {
    mailbox("composer-tab");
    open_inbox();
    auto composer = press_for_composer(GDK_KEY_c);
    ASSERT_TRUE(composer);
    auto& subject = composer->recipients().subject_recipients.field_subject;
    auto& web = composer->editor_view_controller()->web_view_controller()->composer_wk_view()->widget();
    type_subject(composer, "Plans");
    test::RealInput(GTK_WIDGET(subject.gobj())).key(GDK_KEY_Tab);
    ASSERT_TRUE(main_queue::spin_until([&] { return web.has_focus(); }, 10s))
        << "Tab went to " << (composer->window()->get_focus() ? G_OBJECT_TYPE_NAME(composer->window()->get_focus()->gobj()) : "none");
    type(web, "after tab");
    ASSERT_TRUE(main_queue::spin_until([&] { return composer->composer_message->html.find("after tab") != std::string::npos; }, 30s))
        << composer->composer_message->html << " page " << page_state(composer);
    EXPECT_EQ(subject.get_text(), "Plans");

    test::RealInput(GTK_WIDGET(web.gobj())).key(GDK_KEY_Tab, GDK_SHIFT_MASK);
    ASSERT_TRUE(main_queue::spin_until([&] { return focused(composer, subject); }, 10s)) << "Shift+Tab left the body elsewhere";
    test::RealInput(GTK_WIDGET(subject.gobj())).key(GDK_KEY_Tab);
    ASSERT_TRUE(main_queue::spin_until([&] { return web.has_focus(); }, 10s));

    auto accel = edit_menu_accel("Go to Toolbar");
    guint keyval = 0;
    GdkModifierType modifiers{};
    ASSERT_TRUE(!accel.empty() && gtk_accelerator_parse(accel.c_str(), &keyval, &modifiers)) << "no key in the Edit menu";
    test::RealInput(GTK_WIDGET(web.gobj())).key(keyval, modifiers);
    ASSERT_TRUE(main_queue::spin_until([&] { return focused(composer, composer->toolbar()->view()); }, 10s)) << accel;
    close_window(composer);
}

// On a 1024 x 600 screen the composer fits whole: its minimum leaves room for a title bar, and at that height
// its fields and toolbar stay at the top, the strip at the bottom, and the body between them scrolls. Its save
// sheet fits too.
TEST_F(ComposerWindows, TheComposerFitsASmallScreenWithItsBodyScrolling) {
    mailbox("composer-small");
    open_inbox();
    auto composer = press_for_composer(GDK_KEY_c);
    ASSERT_TRUE(composer);
    type_body(composer, "small screen");
    const int fit_width = small_screen_width, fit_height = small_screen_height - window_title_allowance;
    auto& window = *composer->window();
    int min_width = 0, min_height = 0, natural = 0, baseline = 0;
    window.measure(Gtk::Orientation::HORIZONTAL, -1, min_width, natural, baseline, baseline);
    window.measure(Gtk::Orientation::VERTICAL, fit_width, min_height, natural, baseline, baseline);
    EXPECT_LE(min_width, fit_width);
    EXPECT_LE(min_height, fit_height);

    window.set_default_size(fit_width, fit_height);
    ASSERT_TRUE(main_queue::spin_until([&] { return window.get_width() == fit_width && window.get_height() == fit_height; }, 30s))
        << window.get_width() << "x" << window.get_height();
    auto& web = composer->editor_view_controller()->web_view_controller()->composer_wk_view()->widget();
    auto bounds = [&](Gtk::Widget& widget) {
        graphene_rect_t rect{};
        EXPECT_TRUE(gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(window.gobj()), &rect));
        return rect;
    };
    main_queue::spin_until([&] { return bounds(web).size.height > 0; }, 10s);
    auto subject = bounds(composer->recipients().subject_recipients.field_subject);
    auto toolbar = bounds(composer->toolbar()->view());
    auto body = bounds(web);
    auto strip = bounds(composer->attachment_slot());
    EXPECT_LE(subject.origin.y + subject.size.height, toolbar.origin.y) << "the subject above the toolbar";
    EXPECT_LE(toolbar.origin.y + toolbar.size.height, body.origin.y + 1) << "the toolbar above the body";
    EXPECT_GE(body.size.height, 150) << "the body keeps room to write";
    EXPECT_LE(body.origin.y + body.size.height, strip.origin.y + 1);
    EXPECT_LE(strip.origin.y + strip.size.height, fit_height) << "the strip inside the window";

    // A body taller than its view scrolls.
    std::optional<nlohmann::json> scrolled;
    composer->editor_view_controller()->web_view_controller()->composer_wk_web_view()->evaluate(
        "var e = document.getElementById('vantor_editor') || document.body;"
        "for (var i = 0; i < 80; i++) { var p = document.createElement('p'); p.textContent = 'line ' + i; e.appendChild(p); }"
        "window.scrollTo(0, 100000); [window.scrollY > 0, document.scrollingElement.scrollHeight > window.innerHeight]",
        [&](std::expected<nlohmann::json, std::string> answer) { scrolled = answer ? *answer : nlohmann::json(answer.error()); });
    ASSERT_TRUE(main_queue::spin_until([&] { return scrolled.has_value(); }, 10s));
    EXPECT_EQ(*scrolled, nlohmann::json::array({true, true})) << scrolled->dump();

    window.close();
    Gtk::MessageDialog* sheet = nullptr;
    ASSERT_TRUE(main_queue::spin_until(
        [&] {
            for (auto* w : Gtk::Window::list_toplevels())
                if (auto* shown = dynamic_cast<Gtk::MessageDialog*>(w); shown && shown->get_mapped() && shown->get_width() > 0) sheet = shown;
            return sheet != nullptr;
        },
        30s));
    EXPECT_LE(sheet->get_width(), fit_width);
    EXPECT_LE(sheet->get_height(), fit_height);
    sheet->response(0);
    ASSERT_TRUE(main_queue::spin_until([&] { return manager->composers.empty(); }, 30s));
}

// A draft that cannot become a composer message is explained in words (an alert, never "error 8"), and no
// composer window shows. The alert comes in the same turn that would have presented the window.
class RefusedComposers : public ComposerWindows {
protected:
    // The alert's words once it shows, with no composer window shown or kept.
    std::string refusal() {
        std::string said = test::take_shown_alert();
        EXPECT_FALSE(said.empty()) << "no alert";
        EXPECT_EQ(said.find("error 8"), std::string::npos) << said;
        EXPECT_EQ(said.find("(draft_error"), std::string::npos) << said;
        EXPECT_TRUE(opened.empty());
        EXPECT_TRUE(manager->composers.empty());
        for (auto* shown : Gtk::Window::list_toplevels())
            EXPECT_FALSE(shown->get_name() == "composer_window" && shown->get_visible()) << "a composer window shows";
        return said;
    }
};

TEST_F(RefusedComposers, AWorkingFolderThatCannotBeMadeIsNamedWithItsReason) {
    mailbox("composer-no-folder");
    open_inbox();
    // A regular file where the composers' folder should be.
    auto& root = CVTConfig::shared().app_html_composer_path;
    auto kept = root;
    auto blocker = std::filesystem::path(*CVTConfig::shared().app_path) / "blocker";
    std::ofstream(blocker) << "not a folder";
    root = (blocker / "composers").string();
    struct Restore {
        std::optional<std::string>& root;
        std::optional<std::string> kept;
        ~Restore() { root = kept; }
    } restore{root, kept};

    test::RealInput(GTK_WIDGET(main->message_view_controller->hosting_view()->gobj())).key(GDK_KEY_c);
    auto said = refusal();
    EXPECT_NE(said.find((blocker / "composers").string()), std::string::npos) << said;
    EXPECT_NE(said.find("Not a directory"), std::string::npos) << said;
}

TEST_F(RefusedComposers, ADraftWithoutSenderSavesNothing) {
    mailbox("composer-broken");
    auto draft_id = env.write([&](os::Transaction& t) {
        auto draft = t.create<CVTLocalMessage>();
        draft->set_html("<p>kept as it was</p>");
        return draft->object_id();
    });
    manager->launch_composer_completion(env.main_record<CVTLocalMessage>(draft_id), std::nullopt);
    EXPECT_NE(refusal().find("no sender"), std::string::npos);
    EXPECT_EQ(CVTComposerViewController::pending_work(), 0);
    auto html = env.write([&](os::Transaction& t) { return t.fetch_existing<CVTLocalMessage>(draft_id)->html().value_or(""); });
    EXPECT_EQ(html, "<p>kept as it was</p>");
}

TEST_F(ComposerWindows, QuitClosesAtOnceAndWaitsForTheSaveItStarted) {
    mailbox("composer-quit");
    open_inbox();
    auto composer = press_for_composer(GDK_KEY_c);
    ASSERT_TRUE(composer);
    composer->composer_message->subject = "Kept at quit";
    composer->composer_message->set_modified(true);
    // The save waits behind work already on the composer's queue: the quit must see it pending. The block is
    // let go at the latest when the test ends, however it ends.
    QueueGate gate;
    auto queue = composer->composer_queue;
    queue->add_block(gate.hold());
    auto id = composer->composer_message->draft->object_id();
    ASSERT_TRUE(composer->close_saving_draft());
    ASSERT_TRUE(main_queue::spin_until([&] { return manager->composers.empty(); }, 30s)) << "no sheet, no wait: the window goes";
    EXPECT_EQ(CVTComposerViewController::pending_work(), 1);
    gate.open();
    ASSERT_TRUE(main_queue::spin_until([&] { return CVTComposerViewController::pending_work() == 0; }, 30s));
    queue->wait_until_all_finished();
    auto subject = env.write([&](os::Transaction& t) { return t.fetch_existing<CVTLocalMessage>(id)->subject().value_or(""); });
    EXPECT_EQ(subject, "Kept at quit");
}

// A quit waits until what composers handed on is recorded: an upload that Save Draft started, and the forced
// close's save and then its upload, each until its action record is written (the action queue is held here).
TEST_F(ComposerWindows, QuitWaitsUntilTheUploadsOfTheSavesAreRecorded) {
    mailbox("composer-quit-upload");
    open_inbox();
    auto composer = press_for_composer(GDK_KEY_c);
    ASSERT_TRUE(composer);
    auto id = composer->composer_message->draft->object_id();
    auto stored_subject = [&] {
        return env.write([&](os::Transaction& t) { return t.fetch_existing<CVTLocalMessage>(id)->subject().value_or(""); });
    };
    // The queue that writes action records is held until the test lets it go (at the latest when it ends).
    QueueGate gate;
    auto held = std::make_shared<std::atomic<bool>>(false);
    auto& records = CVTActionManager::shared().action_local_queue;
    records.add_block(gate.hold(held));
    ASSERT_TRUE(main_queue::spin_until([&] { return held->load(); }, 30s));
    // Draft uploads whose action records wait behind the gate: each was handed to the action manager.
    auto uploads_held = [&] {
        auto queued = records.operations();
        return std::count_if(queued.begin(), queued.end(), [](const auto& op) {
            auto create = std::dynamic_pointer_cast<CVTActionCreateDataOperation>(op);
            return create && create->info && create->info->action_type == cvt_action_type::update_draft;
        });
    };

    composer->composer_message->subject = "Saved before the quit";
    composer->session()->save_draft_command();
    ASSERT_TRUE(main_queue::spin_until([&] { return stored_subject() == "Saved before the quit"; }, 30s));
    ASSERT_TRUE(main_queue::spin_until([&] { return uploads_held() >= 1; }, 30s)) << "Save Draft started no upload";
    auto saved = CVTComposerViewController::pending_work();
    EXPECT_GE(saved, 1) << "the upload of Save Draft is not waited for";

    composer->composer_message->subject = "Kept at quit";
    composer->composer_message->set_modified(true);
    ASSERT_TRUE(composer->close_saving_draft());
    ASSERT_TRUE(main_queue::spin_until([&] { return manager->composers.empty(); }, 30s));
    ASSERT_TRUE(main_queue::spin_until([&] { return stored_subject() == "Kept at quit"; }, 30s));
    ASSERT_TRUE(main_queue::spin_until([&] { return uploads_held() >= 2; }, 30s)) << "the quit's save started no upload";
    EXPECT_GE(CVTComposerViewController::pending_work(), saved + 1) << "the quit's upload is not waited for";

    gate.open();
    ASSERT_TRUE(main_queue::spin_until([&] { return CVTComposerViewController::pending_work() == 0; }, 30s));
    EXPECT_TRUE(main_queue::spin_until(
        [&] {
            auto drafts = server_messages("DRAFT");
            return std::any_of(drafts.begin(), drafts.end(), [](const auto& d) { return header(d, "Subject") == "Kept at quit"; });
        },
        60s))
        << "the last text never reached the server";
}

// The toolbar works on the page: its controls are on while the page has the keyboard and off while a row has
// it; opening a pop-up of the toolbar itself leaves them on.
TEST_F(ComposerWindows, TheToolbarIsOnWhileThePageHasTheKeyboard) {
    mailbox("composer-toolbar-focus");
    open_inbox();
    auto composer = press_for_composer(GDK_KEY_c);
    ASSERT_TRUE(composer);
    auto toolbar = composer->toolbar();
    if (!toolbar->expand_btn().get_active()) click_center(toolbar->expand_btn());
    ASSERT_TRUE(main_queue::spin_until([&] { return toolbar->expand_btn().get_active() && !toolbar->is_animating(); }, 30s));
    auto* bold = toolbar->button_for_command("bold");
    auto* size = toolbar->button_for_command("fontSize");
    ASSERT_TRUE(bold && size);
    auto on = [&] { return bold->widget().get_sensitive() && size->widget().get_sensitive(); };
    auto& web = composer->editor_view_controller()->web_view_controller()->composer_wk_view()->widget();
    auto& subject = composer->recipients().subject_recipients.field_subject;

    click(web, 60, 30);
    ASSERT_TRUE(main_queue::spin_until([&] { return web.has_focus() && on(); }, 10s));
    click(subject, 20, subject.get_height() / 2.0);
    EXPECT_TRUE(main_queue::spin_until([&] { return focused(composer, subject) && !bold->widget().get_sensitive(); }, 10s))
        << "the toolbar stays on while the subject has the keyboard";
    click(web, 60, 30);
    EXPECT_TRUE(main_queue::spin_until([&] { return web.has_focus() && on(); }, 10s)) << "the toolbar stays off in the page";

    // The size pop-up takes the keyboard while it is open: its list stays usable.
    click_center(size->widget());
    auto* popover = dynamic_cast<Gtk::MenuButton&>(size->widget()).get_popover();
    ASSERT_TRUE(popover);
    ASSERT_TRUE(main_queue::spin_until([&] { return popover->get_mapped() && focused(composer, *popover); }, 10s))
        << "the pop-up did not take the keyboard";
    // The page's loss of the keyboard is judged on the main queue after the move: a round through it follows that.
    auto judged = std::make_shared<bool>(false);
    main_queue::async([judged] { *judged = true; });
    ASSERT_TRUE(main_queue::spin_until([&] { return *judged; }, 10s));
    EXPECT_TRUE(on());
    EXPECT_TRUE(popover->is_sensitive());
    popover->popdown();
}

// A change of sender moves the draft under the same window: editing the moved draft brings that window to
// the front. A swap the page cannot take (its web process gone) puts the old sender back on the message and
// the button, and the draft stays where it is, with that sender.
TEST_F(ComposerWindows, AMovedDraftKeepsItsWindowAndAFailedSwapKeepsTheSender) {
    const std::string other_mail = "composer-moved-other@vantor.test";
    test::sync_peer().add_account(other_mail);
    mailbox("composer-moved");
    auto other = env.synchronised(other_mail);
    open_inbox();
    auto composer = press_for_composer(GDK_KEY_c);
    ASSERT_TRUE(composer);
    type_body(composer, "moving text");
    auto first = composer->composer_message->draft->object_id();
    auto sender_of = [](const std::shared_ptr<CVTComposerProxyMessage>& m) {
        return m->sender && m->sender->account_shadow ? m->sender->account_shadow->mail : std::string();
    };
    auto& popup = *composer->sender_pop_up();
    popup.set_current_account(env.main_record(other));
    ASSERT_TRUE(main_queue::spin_until(
        [&] {
            auto& monitor = composer->session()->draft_monitor;
            auto draft = monitor ? monitor->object() : nullptr;
            return draft && draft->object_id() != first && !composer->session()->auto_saving;
        },
        60s))
        << "the draft was not moved";
    auto moved = composer->composer_message->draft;
    ASSERT_TRUE(moved);
    auto moved_zguid = moved->zguid().value_or("");
    EXPECT_TRUE(manager->front_composer_of_draft(moved_zguid)) << "the moved draft would open a second window";
    EXPECT_FALSE(CVTComposeEntry::can_edit_draft(moved));
    EXPECT_EQ(manager->composers.size(), 1u);

    auto* view = composer->editor_view_controller()->web_view_controller()->composer_wk_view()->page().web_view();
    webkit_web_view_terminate_web_process(view);
    popup.set_current_account(env.main_record(account));
    ASSERT_TRUE(main_queue::spin_until([&] { return popup.current_account && popup.current_account->mail() == other_mail; }, 30s))
        << "the failed swap kept the new sender on the button";
    EXPECT_EQ(sender_of(composer->composer_message), other_mail);
    // A move goes from the main queue to the composer's queue and back twice (its save, then the move itself):
    // two rounds through both let whatever the swap started end.
    for (int round = 0; round < 2; ++round) {
        auto through = std::make_shared<std::atomic<bool>>(false);
        composer->composer_queue->add_block([through] { main_queue::async([through] { *through = true; }); });
        ASSERT_TRUE(main_queue::spin_until([&] { return through->load(); }, 30s));
    }
    EXPECT_EQ(composer->session()->draft_monitor->object()->object_id(), moved->object_id()) << "the draft moved again";
    composer->composer_message->subject = "Saved after the failed swap";
    composer->session()->save_draft_command();
    auto stored = [&](auto read) {
        return env.write([&](os::Transaction& t) {
            auto draft = t.fetch_existing<CVTLocalMessage>(moved->object_id());
            return draft ? read(*draft) : std::string();
        });
    };
    ASSERT_TRUE(main_queue::spin_until(
        [&] { return stored([](CVTLocalMessage& d) { return d.subject().value_or(""); }) == "Saved after the failed swap"; }, 30s));
    EXPECT_EQ(stored([](CVTLocalMessage& d) {
                  auto sender = d.sender();
                  return sender ? sender->mail().value_or("") : std::string();
              }),
              other_mail);
}

// A whole message by the keyboard: a recipient that becomes a chip, the subject naming the window, the body,
// then the Send button: the window goes, the sending banner shows for the send's delay and leaves, the server
// holds exactly one sent message with that text, and the local draft is gone.
TEST_F(ComposerWindows, ANewMessageTypedWithRealKeysIsSentByTheSendButton) {
    Services::current().hooks<DraftSendSettings>().send_delay_seconds = 1.0;
    mailbox("composer-send");
    open_inbox();
    auto composer = press_for_composer(GDK_KEY_c);
    ASSERT_TRUE(composer);
    auto draft = composer->composer_message->draft->object_id();
    add_recipient(composer, "bob@example.com");

    type_subject(composer, "Lunch");
    type_body(composer, "see you");
    EXPECT_EQ(composer->composer_message->subject, "Lunch");

    auto& send = *composer->buttons()->send_btn();
    ASSERT_TRUE(main_queue::spin_until([&] { return send.background_color().has_value(); }, 30s)) << "Send stays grey";
    auto frame = send.frame();
    click(*composer->buttons()->hosting_view(), frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2);
    ASSERT_TRUE(main_queue::spin_until([&] { return manager->composers.empty(); }, 60s)) << "the window stayed after Send";
    ASSERT_TRUE(main_queue::spin_until([&] { return sending_banner(); }, 60s)) << "no sending banner";
    ASSERT_TRUE(main_queue::spin_until([&] { return !server_messages("SENT").empty() && !sending_banner(); }, 60s))
        << "nothing sent, or the banner stayed";
    auto sent = server_messages("SENT");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].value("snippet", "").find("see you"), std::string::npos) << sent[0].value("snippet", "");
    EXPECT_EQ(header(sent[0], "Subject"), "Lunch");
    EXPECT_NE(header(sent[0], "To").find("bob@example.com"), std::string::npos) << header(sent[0], "To");
    EXPECT_TRUE(main_queue::spin_until(
        [&] { return env.write([&](os::Transaction& t) { return t.fetch_existing<CVTLocalMessage>(draft) == nullptr; }); }, 30s))
        << "the local draft stays";
}

// Keys typed just before Control+Return, in the same batch of X events, go with the message: the send reads the
// editor's text as it shows, not the text of its last change report (WebKit hands the page one key at a time,
// so several keys are typed: a read sent at once would overtake all but the first).
TEST_F(ComposerWindows, KeysTypedRightBeforeTheSendKeyGoWithTheMessage) {
    Services::current().hooks<DraftSendSettings>().send_delay_seconds = 0.2;
    mailbox("composer-send-last-keys");
    open_inbox();
    auto composer = press_for_composer(GDK_KEY_c);
    ASSERT_TRUE(composer);
    add_recipient(composer, "bob@example.com");
    type_subject(composer, "Quick");
    type_body(composer, "first words");
    auto& web = composer->editor_view_controller()->web_view_controller()->composer_wk_view()->widget();
    {
        // One X connection, nothing in between: the page has not reported these keys when the send key comes.
        test::RealInput input(GTK_WIDGET(web.gobj()));
        ASSERT_TRUE(input.available());
        for (char c : std::string("zebras")) input.key(static_cast<unsigned char>(c));
        input.key(GDK_KEY_Return, GDK_CONTROL_MASK);
    }
    ASSERT_TRUE(main_queue::spin_until([&] { return manager->composers.empty(); }, 60s)) << "Control+Return sent nothing";
    ASSERT_TRUE(main_queue::spin_until([&] { return !server_messages("SENT").empty(); }, 60s)) << "nothing sent";
    auto sent = server_messages("SENT");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value("snippet", ""), "first wordszebras");
}

// Send And Archive of a reply from the Messages menu: the reply goes and the answered conversation leaves the
// inbox on the server.
TEST_F(ComposerWindows, SendAndArchiveFromAReplyArchivesTheAnsweredThread) {
    Services::current().hooks<DraftSendSettings>().send_delay_seconds = 0.2;
    CVTPreferenceData::shared().set_value("pref_send_and_archive", 1LL);
    mailbox("composer-archive");
    auto answered = test::sync_peer().message_ids(mail).front();
    open_inbox();
    auto composer = press_for_composer(GDK_KEY_r);
    ASSERT_TRUE(composer);
    ASSERT_TRUE(composer->composer_message->can_send_and_archive());
    type_body(composer, "archived reply", false);
    // The Messages menu's item, as its click activates the window's action.
    ASSERT_TRUE(composer->window()->activate_action("win.composer-send-archive",
                                                    Glib::Variant<Glib::ustring>::create("action_send_menu_and_archive")));
    ASSERT_TRUE(main_queue::spin_until([&] { return manager->composers.empty(); }, 60s)) << "the menu item sent nothing";
    ASSERT_TRUE(main_queue::spin_until([&] { return server_messages("SENT").size() == 1; }, 60s));
    EXPECT_NE(server_messages("SENT")[0].value("snippet", "").find("archived reply"), std::string::npos);
    ASSERT_TRUE(main_queue::spin_until(
        [&] {
            auto labels = test::sync_peer().message_labels(mail, answered);
            return std::find(labels.begin(), labels.end(), "INBOX") == labels.end();
        },
        60s))
        << "the answered conversation stayed in the inbox";
}

// Control+Return sends; Cancel in the banner within the delay leaves the draft unsent, in Drafts, with its text.
TEST_F(ComposerWindows, CancelInTheSendingBannerKeepsTheDraftUnsent) {
    Services::current().hooks<DraftSendSettings>().send_delay_seconds = 60;
    mailbox("composer-cancel");
    open_inbox();
    auto composer = press_for_composer(GDK_KEY_c);
    ASSERT_TRUE(composer);
    auto draft = composer->composer_message->draft->object_id();
    // Without a recipient the send key does nothing.
    type_body(composer, "not yet");
    auto& web = composer->editor_view_controller()->web_view_controller()->composer_wk_view()->widget();
    {
        // A word typed behind the send key on the same connection shows once the send key has been handled.
        test::RealInput input(GTK_WIDGET(web.gobj()));
        ASSERT_TRUE(input.available());
        input.key(GDK_KEY_Return, GDK_CONTROL_MASK);
        for (char c : std::string(" soon")) input.key(c == ' ' ? GDK_KEY_space : static_cast<unsigned char>(c));
    }
    // A send hides the window at once: the word would never come.
    ASSERT_TRUE(main_queue::spin_until(
        [&] { return composer->composer_message->html.find("soon") != std::string::npos || !composer->window()->get_visible(); }, 30s))
        << composer->composer_message->html;
    EXPECT_TRUE(composer->window()->get_visible()) << "sent without a recipient";
    EXPECT_EQ(manager->composers.size(), 1u) << "sent without a recipient";
    add_recipient(composer, "carl@example.com");
    type_subject(composer, "Later");
    click(web, 60, 30);
    ASSERT_TRUE(main_queue::spin_until([&] { return web.has_focus(); }, 10s));
    test::RealInput(GTK_WIDGET(web.gobj())).key(GDK_KEY_Return, GDK_CONTROL_MASK);
    ASSERT_TRUE(main_queue::spin_until([&] { return manager->composers.empty(); }, 60s)) << "Control+Return sent nothing";
    // The draft counts as sending from the send's start to the end of its run, however that ends.
    auto zguid = composer->composer_message->zguid;
    auto sending = [&] {
        auto guids = CVTActionManager::shared().sending_guidx();
        return std::ranges::find(guids, zguid) != guids.end();
    };
    ASSERT_TRUE(main_queue::spin_until([&] { return sending_banner() && sending(); }, 60s));
    main->message_view_controller->list_status->sending_view_controller->cancel_clicked();
    ASSERT_TRUE(main_queue::spin_until([&] { return !sending_banner(); }, 60s));
    // The cancelled run has ended: nothing of it can still reach Gmail.
    ASSERT_TRUE(main_queue::spin_until([&] { return !sending(); }, 30s)) << "the cancelled send still runs";
    EXPECT_TRUE(server_messages("SENT").empty());
    ASSERT_TRUE(draft_kept(draft));
    auto html = env.write([&](os::Transaction& t) { return t.fetch_existing<CVTLocalMessage>(draft)->html().value_or(""); });
    EXPECT_NE(html.find("not yet"), std::string::npos);
}

// The parts inside the window: a typed address becomes a contact that the row then suggests and Return picks;
// the toolbar's bold reaches the page; a file attached with the toolbar's attach command shows as a tile and
// reaches the MIME of the draft that Save Draft (Control+S) uploads.
TEST_F(ComposerWindows, RowsToolbarAndStripWorkInTheWindow) {
    mailbox("composer-parts");
    open_inbox();
    auto composer = press_for_composer(GDK_KEY_c);
    ASSERT_TRUE(composer);
    add_recipient(composer, "dora@example.com");
    auto contacts = [&] {
        return env.write([&](os::Transaction& t) {
            std::vector<std::string> out;
            for (auto& c : t.fetch_all<CVTContact>(os::fetch_of<CVTContact>())) out.push_back(c->mail().value_or(""));
            return out;
        });
    };
    ASSERT_TRUE(main_queue::spin_until([&] {
        auto all = contacts();
        return std::find(all.begin(), all.end(), "dora@example.com") != all.end();
    }, 30s)) << "the typed address is no contact";
    auto& to = composer->recipients().token_row(recipient_type::to).field_token;
    type(to, "dor");
    ASSERT_TRUE(main_queue::spin_until([&] {
        auto* list = composer->recipients().suggestion_window_controller();
        return list && list->is_shown() && list->row_texts() == std::vector<std::string>{"<dora@example.com>"};
    }, 30s));
    test::RealInput(GTK_WIDGET(to.gobj())).key(GDK_KEY_Return);
    ASSERT_TRUE(main_queue::spin_until([&] { return composer->composer_message->to.size() == 2; }, 30s));
    EXPECT_EQ(composer->composer_message->to[1].mail(), "dora@example.com");

    // Bold from the expanded toolbar at the caret: what is typed next is bold.
    type_body(composer, "plain");
    auto& web = composer->editor_view_controller()->web_view_controller()->composer_wk_view()->widget();
    auto toolbar = composer->toolbar();
    if (!toolbar->expand_btn().get_active()) click_center(toolbar->expand_btn());
    ASSERT_TRUE(main_queue::spin_until([&] { return toolbar->expand_btn().get_active() && !toolbar->is_animating(); }, 30s));
    auto* bold = toolbar->button_for_command("bold");
    ASSERT_TRUE(bold);
    ASSERT_TRUE(main_queue::spin_until([&] { return bold->widget().get_width() > 0; }, 30s));
    click_center(bold->widget());
    // The page ran it: its selection state, which the toolbar follows, says bold; the keyboard is the page's again.
    ASSERT_TRUE(main_queue::spin_until([&] { return toolbar->my_last_selection.value("bold", 0) == 1 && web.has_focus(); }, 10s))
        << toolbar->my_last_selection.dump();
    type_body(composer, "strong", false);
    auto bold_word = [&] {
        const auto& html = composer->composer_message->html;
        auto open = html.find("<b>"), word = html.find("strong"), close = html.find("</b>");
        return open != std::string::npos && word != std::string::npos && close != std::string::npos && open < word && word < close &&
               html.find("plain") < open;
    };
    ASSERT_TRUE(main_queue::spin_until(bold_word, 30s)) << composer->composer_message->html;

    // The attach command with a file from its panel.
    auto folder = std::filesystem::path(*CVTConfig::shared().app_custom_temp_path) / "picked";
    std::filesystem::create_directories(folder);
    auto file = folder / "plan.txt";
    { std::ofstream(file) << "the plan"; }
    toolbar->run_file_panel = [file](Gtk::Window*, const ToolbarFilePanel&, std::function<void(std::vector<std::filesystem::path>)> done) {
        done({file});
    };
    auto* attach = toolbar->button_for_command("attach_file");
    ASSERT_TRUE(attach);
    click_center(attach->widget());
    auto strip = composer->attachment_strip();
    ASSERT_TRUE(main_queue::spin_until([&] { return strip->my_external_attachments.size() == 1 && strip->tile_at(0); }, 30s));
    EXPECT_EQ(strip->my_external_attachments[0].name, "plan.txt");
    EXPECT_TRUE(main_queue::spin_until(
        [&] { return composer->attachment_slot().get_height() >= static_cast<int>(CVTComposerAttachmentViewController::expanded_height); }, 30s))
        << "the strip did not open";

    auto* focus = composer->window()->get_focus();
    test::RealInput(GTK_WIDGET(focus ? focus->gobj() : web.gobj())).key(GDK_KEY_s, GDK_CONTROL_MASK);
    std::vector<std::string> names;
    ASSERT_TRUE(main_queue::spin_until([&] {
        names.clear();
        for (const auto& m : server_messages("DRAFT")) file_names(m["payload"], names);
        return !names.empty();
    }, 60s)) << "no uploaded draft with an attachment";
    EXPECT_EQ(names, std::vector<std::string>{"plan.txt"});
    close_window(composer);
}

// A pasted body larger than a page's answer used to be read (4 MiB) reaches the sent message whole. One over
// the message limit (lowered here to 6 MB) is refused aloud: the user is told at the paste and again at Send,
// and nothing goes until the editor's text fits.
// On a failure it prints the client's log lines about the editor's HTML and the paste.
TEST_F(ComposerWindows, APastedBodyReachesTheSentMessageWholeAndOneOverTheLimitIsRefusedAloud) {
    test::LogCapture log;
    auto& settings = Services::current().hooks<DraftSendSettings>();
    settings.send_delay_seconds = 0.2;
    // Over a small limit first (a paste too large to travel as markup all the same), then under a larger one
    // with a body larger than any one message from the page.
    settings.message_limit_bytes = 1'000'000;
    mailbox("composer-paste");
    open_inbox();
    auto composer = press_for_composer(GDK_KEY_c);
    ASSERT_TRUE(composer);
    add_recipient(composer, "bob@example.com");
    type_subject(composer, "Large");
    type_body(composer, "start");
    auto& web = composer->editor_view_controller()->web_view_controller()->composer_wk_view()->widget();
    auto lines = [](std::size_t bytes, const std::string& last) {
        // Long paragraphs of words: few elements for the page to lay out.
        std::string line;
        for (int i = 0; i < 4000; ++i) line += "word ";
        std::string text;
        while (text.size() < bytes) text += line + "\n";
        return text + last;
    };
    auto paste = [&](const std::string& text) {
        web.get_clipboard()->set_text(text);
        // The keys go to the page again after an alert took them.
        click(web, 60, 30);
        ASSERT_TRUE(main_queue::spin_until([&] { return web.has_focus(); }, 10s));
        test::RealInput input(GTK_WIDGET(web.gobj()));
        input.key(GDK_KEY_a, GDK_CONTROL_MASK);
        input.key(GDK_KEY_v, GDK_CONTROL_MASK);
    };
    // Waits for the error alert that names the limit and dismisses it.
    auto limit_alert = [&] {
        Gtk::MessageDialog* shown = nullptr;
        bool seen = main_queue::spin_until(
            [&] {
                for (auto* w : Gtk::Window::list_toplevels()) {
                    auto* d = dynamic_cast<Gtk::MessageDialog*>(w);
                    if (d && d->get_mapped() && d->property_secondary_text().get_value().find("limit of 1 MB") != Glib::ustring::npos) shown = d;
                }
                return shown != nullptr;
            },
            60s);
        if (shown) shown->response(Gtk::ResponseType::OK);
        return seen;
    };
    auto& send = *composer->buttons()->send_btn();
    auto click_send = [&] {
        auto frame = send.frame();
        click(*composer->buttons()->hosting_view(), frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2);
    };

    paste(lines(1'200'000, "too much"));
    ASSERT_TRUE(limit_alert()) << "the paste over the limit went by without a word";
    EXPECT_TRUE(composer->composer_message->body_over_limit);
    EXPECT_EQ(composer->composer_message->html.find("too much"), std::string::npos);
    click_send();
    ASSERT_TRUE(limit_alert()) << "Send said nothing";
    EXPECT_EQ(manager->composers.size(), 1u) << "the window went";
    EXPECT_TRUE(server_messages("SENT").empty());

    settings.message_limit_bytes = 6'000'000;
    paste(lines(4'600'000, "end of paste"));
    // The client's own account of its reads of the editor and of the paste, for a failure.
    auto editor_log = [&] {
        std::string out;
        for (const auto& line : log.lines())
            if (line.find("html") != std::string::npos || line.find("paste") != std::string::npos || line.find("evaluate") != std::string::npos)
                out += line + "\n";
        return out;
    };
    ASSERT_TRUE(main_queue::spin_until([&] { return composer->composer_message->html.find("end of paste") != std::string::npos; }, 60s))
        << "the paste never reached the message: " << composer->composer_message->html.size() << " bytes\n" << editor_log();
    EXPECT_FALSE(composer->composer_message->body_over_limit);
    EXPECT_GT(composer->composer_message->html.size(), 4'600'000u);
    click_send();
    ASSERT_TRUE(main_queue::spin_until([&] { return manager->composers.empty(); }, 60s)) << "the window stayed after Send";
    ASSERT_TRUE(main_queue::spin_until([&] { return !server_messages("SENT").empty(); }, 120s)) << "nothing sent";
    auto sent = server_messages("SENT");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_GT(sent[0].value("sizeEstimate", 0), 4'600'000) << "the body did not go whole";
    settings.message_limit_bytes = 35'000'000;
}

// Nothing typed is lost to a kill: a composer in a child process types, gives auto-save 6 seconds after the
// last key and is killed with SIGKILL; the draft in the store then holds the text, and so does the server's
// while its host answers. With the host not answering (every call dropped) the text is saved locally all the
// same and nothing reaches the server.
TEST_F(ComposerWindows, AComposerKilledSixSecondsAfterTheLastKeyLosesNothing) {
    mailbox("composer-kill");
    const std::string text = "typed before the kill";
    std::set<os::ObjectID> earlier;  // the drafts of earlier rounds
    for (bool host_down : {false, true}) {
        SCOPED_TRACE(host_down ? "host not answering" : "host answering");
        if (host_down) {
            testpeer::Fault dropped;
            dropped.path_prefix = "/gmail/";
            dropped.drop_connection = true;
            test::sync_peer().inject_fault(dropped);
        }
        auto issued = test::sync_peer().issue_tokens(mail);
        test::hand_store_over(env);
        {
            test::ChildProcess child(VANTOR_COMPOSER_KILL_CHILD,
                                     {"--store", env.database_file().string(), "--server", test::sync_peer().base_url(), "--mail", mail,
                                      "--access", issued.access_token, "--refresh", issued.refresh_token, "--text", text,
                                      "--host-down", host_down ? "1" : "0"});
            ASSERT_TRUE(child.stopped()) << "the child ended before its stop point";
            child.kill_now();
            ASSERT_TRUE(child.killed());
        }
        test::sync_peer().clear_faults();
        test::take_store_back(env);
        EXPECT_EQ(test::integrity_of(env.database_file()), "ok");
        auto drafts = env.write([&](os::Transaction& t) {
            std::vector<std::string> out;
            for (auto& d : t.fetch_all<CVTLocalMessage>(os::fetch_of<CVTLocalMessage>().where(CVTLocalMessage::k_local_draft == 1))) {
                if (earlier.insert(d->object_id()).second) out.push_back(d->html().value_or(""));
            }
            return out;
        });
        ASSERT_EQ(drafts.size(), 1u);
        EXPECT_NE(drafts[0].find(text), std::string::npos) << drafts[0];
        std::string on_server;
        for (const auto& d : env.peer_call(mail, "GET", "/drafts").value("drafts", nlohmann::json::array())) {
            auto id = d["id"].get<std::string>();
            on_server += env.peer_call(mail, "GET", "/drafts/" + id + "?format=full")["message"].value("snippet", "") + "|";
            env.peer_call(mail, "DELETE", "/drafts/" + id);
        }
        if (host_down) {
            EXPECT_EQ(on_server, "") << "nothing reaches a host that does not answer";
        } else {
            EXPECT_NE(on_server.find(text), std::string::npos) << on_server;
        }
    }
}

// The editor's web process ending by itself (a crash, its memory limit) loses nothing the message held: the
// page comes back with the text, the window says so in words, and what is typed next reaches the message and
// the saved draft after it.
TEST_F(ComposerWindows, AnEditorWhoseWebProcessEndsComesBackWithItsTextAndSaysSo) {
    mailbox("composer-web-crash");
    open_inbox();
    auto composer = press_for_composer(GDK_KEY_c);
    ASSERT_TRUE(composer);
    type_body(composer, "before the end");
    auto controller = composer->editor_view_controller()->web_view_controller();
    // Every page of the client shares one web process, the composer's; those of pages of earlier tests may still
    // be on their way out. They all go.
    auto processes = test::own_web_processes();
    ASSERT_FALSE(processes.empty()) << "no web process to end";
    for (auto pid : processes) kill(pid, SIGKILL);

    auto said = test::take_shown_alert(60s);
    EXPECT_NE(said.find("editor stopped"), std::string::npos) << "the editor's end went by without a word: " << said;
    ASSERT_TRUE(main_queue::spin_until([&] { return controller->page_ready(); }, 60s)) << "the editor never came back";
    std::optional<nlohmann::json> shown;
    controller->composer_wk_web_view()->evaluate("cvt_editor().innerText.includes('before the end')",
                                                  [&](std::expected<nlohmann::json, std::string> answer) {
                                                      shown = answer ? *answer : nlohmann::json(answer.error());
                                                  });
    ASSERT_TRUE(main_queue::spin_until([&] { return shown.has_value(); }, 10s));
    EXPECT_EQ(*shown, true) << "the editor came back without the text";
    // Typing goes on after the text that came back.
    auto& web = controller->composer_wk_view()->widget();
    ASSERT_TRUE(main_queue::spin_until([&] { return composer->window()->is_active() && web.has_focus(); }, 30s))
        << "the keys did not go back to the editor";
    type(web, " and after");
    ASSERT_TRUE(main_queue::spin_until(
        [&] { return composer->composer_message->html.find("before the end and after") != std::string::npos; }, 30s))
        << composer->composer_message->html;
    // A page whose process keeps ending is not loaded again without end: after the third time back it is left,
    // and the user hears so.
    for (int ending = 2; ending <= 4; ++ending) {
        SCOPED_TRACE("ending " + std::to_string(ending));
        ASSERT_TRUE(main_queue::spin_until([&] { return controller->page_ready(); }, 60s)) << "the editor never came back";
        for (auto pid : test::own_web_processes()) kill(pid, SIGKILL);
        said = test::take_shown_alert(60s);
        EXPECT_NE(said.find(ending <= 3 ? "was reopened" : "was not reopened"), std::string::npos) << said;
    }
    close_window(composer);
    EXPECT_NE(stored_html(composer).find("before the end and after"), std::string::npos) << stored_html(composer);
}

// A thread shows its draft mark while a reply to it exists, and loses it once the reply closes untouched.
TEST_F(ComposerWindows, AReplyClosedUntouchedTakesItsDraftMarkFromTheThread) {
    mailbox("composer-draft-mark");
    open_inbox();
    auto subjects = [&] {
        auto& table = *main->message_view_controller->get_table_view();
        std::vector<std::string> out;
        for (auto& drawn : test::drawn_layers(table, table.bounds())) {
            auto* parent = drawn.layer->superlayer();
            if (!drawn.text.empty() && parent && parent->name() == "subject_label") out.push_back(drawn.text);
        }
        return out;
    };
    ASSERT_TRUE(main_queue::spin_until([&] { return subjects() == std::vector<std::string>{"Plans"}; }, 30s))
        << testing::PrintToString(subjects());
    auto composer = press_for_composer(GDK_KEY_r);
    ASSERT_TRUE(composer);
    EXPECT_TRUE(main_queue::spin_until([&] { auto s = subjects(); return s.size() == 1 && s[0].find("Draft]") != std::string::npos; }, 30s))
        << testing::PrintToString(subjects());
    close_window(composer);
    EXPECT_TRUE(main_queue::spin_until([&] { return subjects() == std::vector<std::string>{"Plans"}; }, 30s))
        << testing::PrintToString(subjects());
}

// The remembered font and size style what the user writes, not the quoted message, and go with the message:
// the words keep them in the saved HTML.
TEST_F(ComposerWindows, TheRememberedFontStylesTheWritingAndIsSavedWithIt) {
    mailbox("composer-font", "<p>Quoted words</p>");
    auto& preferences = CVTPreferenceData::shared();
    preferences.set_value("pref_composer_font_name", std::string("Georgia"));
    preferences.set_value("pref_composer_font_size", 20LL);
    open_inbox();
    auto composer = press_for_composer(GDK_KEY_r);
    ASSERT_TRUE(composer);
    auto& web = composer->editor_view_controller()->web_view_controller()->composer_wk_view()->widget();
    ASSERT_TRUE(main_queue::spin_until([&] { return web.has_focus(); }, 10s));
    type(web, "sounds good");
    ASSERT_TRUE(main_queue::spin_until([&] { return composer->composer_message->html.find("sounds good") != std::string::npos; }, 30s));

    // What the page shows.
    std::optional<nlohmann::json> looks;
    composer->editor_view_controller()->web_view_controller()->composer_wk_web_view()->evaluate(
        "(function () {"
        "  function style(text) {"
        "    var walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);"
        "    while (walk.nextNode()) if (walk.currentNode.data.indexOf(text) >= 0) {"
        "      var s = getComputedStyle(walk.currentNode.parentElement); return s.fontFamily + '|' + s.fontSize; }"
        "    return 'missing';"
        "  }"
        "  return [style('sounds good'), style('Quoted words')];"
        "})()",
        [&](std::expected<nlohmann::json, std::string> answer) { looks = answer ? *answer : nlohmann::json(answer.error()); });
    ASSERT_TRUE(main_queue::spin_until([&] { return looks.has_value(); }, 10s));
    ASSERT_TRUE(looks->is_array() && looks->size() == 2) << looks->dump();
    std::string writing = (*looks)[0], quote = (*looks)[1];
    EXPECT_NE(writing.find("Georgia"), std::string::npos) << writing;
    EXPECT_NE(writing.find("|20px"), std::string::npos) << writing;
    EXPECT_EQ(quote.find("Georgia"), std::string::npos) << quote;
    EXPECT_EQ(quote.find("|20px"), std::string::npos) << quote;

    // What is saved, and sent: the words inside the block that carries the font.
    close_window(composer);
    auto html = stored_html(composer);
    auto words = html.find("sounds good");
    auto block = html.rfind("<div", words);
    ASSERT_NE(block, std::string::npos) << html;
    auto tag = html.substr(block, html.find('>', block) - block);
    EXPECT_NE(tag.find("Georgia"), std::string::npos) << html;
    EXPECT_NE(tag.find("20px"), std::string::npos) << html;
    EXPECT_EQ(html.find("Georgia", html.find("blockquote")), std::string::npos) << "the quote took the font: " << html;
    preferences.remove_value("pref_composer_font_name");
    preferences.remove_value("pref_composer_font_size");
}

// A click on the empty page below a new message's (empty) signature puts the caret at the start of the body: the
// typed words come first, above the signature block.
TEST_F(ComposerWindows, AClickBelowAnUnwrittenNewMessageTypesAboveItsSignature) {
    mailbox("composer-click-below");
    // The editor's style sheet folder whole: the page fills the view, so a click below the text reaches it.
    std::filesystem::copy(ComposerPage::resources_folder(), *CVTConfig::shared().app_composer_assets_path,
                          std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive);
    open_inbox();
    auto composer = press_for_composer(GDK_KEY_c);
    ASSERT_TRUE(composer);
    auto& web = composer->editor_view_controller()->web_view_controller()->composer_wk_view()->widget();
    bool caret_placed = false;
    composer->editor_view_controller()->on_selection_changed = [&](const nlohmann::json&) { caret_placed = true; };
    click(web, web.get_width() / 2.0, web.get_height() - 40.0);
    ASSERT_TRUE(main_queue::spin_until([&] { return web.has_focus() && caret_placed; }, 10s));
    type(web, "hello there");
    ASSERT_TRUE(main_queue::spin_until([&] { return composer->composer_message->html.find("hello there") != std::string::npos; }, 30s))
        << composer->composer_message->html;
    auto html = composer->composer_message->html;
    EXPECT_TRUE(html.starts_with("hello there")) << html;
    EXPECT_LT(html.find("hello there"), html.find("gmail_signature")) << html;
    close_window(composer);
}

}  // namespace
}  // namespace vantor
