// Closing a changed composer in a real window: the real "Do you want to save your draft?" sheet, answered by
// real clicks, saves the text into the draft or deletes the draft, and only then does the window close. A
// draft opened again from Drafts and closed untouched closes without the sheet and stays as it was.
#include "ComposerDraftFixture.h"
#include "Composer/Saving/ComposerDraftSession.h"
#include "Drafts/Create/CVTDraftUtility.h"
#include "MenuWidgets.h"
#include "Store/Model/CVTAction.h"

namespace vantor::test {
namespace {

using namespace std::chrono_literals;

// Each test starts with a shown window and a session whose message is already changed, so a close
// has something to ask about. Closing runs from the window's close request to the session, which
// shows the sheet and, depending on the answer, calls back to set `closed` and hide the window.
class SaveSheet : public ComposerDraftFixture {
protected:
    std::unique_ptr<Gtk::Window> window;
    std::shared_ptr<ComposerDraftSession> session;
    // Set only by the session's close callback, so it tells a close the session went through with
    // from a mere request.
    bool closed = false;

    void SetUp() override {
        ComposerDraftFixture::SetUp();
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(400, 300);
        session = ComposerDraftSession::open(env.main_record<CVTLocalMessage>(draft), ComposerSessionWindow::of(*window, [this] {
                                                 closed = true;
                                                 // Hiding rather than destroying keeps `window` valid
                                                 // for the checks and for TearDown.
                                                 window->set_visible(false);
                                             }));
        // The window's close asks the composer.
        window->signal_close_request().connect(
            [this] {
                session->window_should_close();
                // Returning true stops GTK's own close handling, so the window goes away only when
                // the session calls its callback. The false below connects this handler ahead of
                // the default one.
                return true;
            },
            false);
        window->present();
        session->start();
        session->composer_message->subject = "Worth keeping";
        session->composer_message->set_modified(true);
        // The tests rely on the message counting as changed before they close the window; an
        // unchanged one closes without the sheet.
        ASSERT_TRUE(main_queue::spin_until([&] { return session->composer_message->is_modified(); }, 60s));
    }
    void TearDown() override {
        // Queued draft work has to end while the session, window and store still exist. The
        // session goes before the window because its callback uses the window, and the base
        // fixture is torn down last.
        session->composer_queue->wait_until_all_finished();
        session.reset();
        window.reset();
        ComposerDraftFixture::TearDown();
    }

    // Closes the window and clicks the sheet's button with that text.
    void close_and_answer(const std::string& button_text) {
        window->close();
        Gtk::MessageDialog* dialog = nullptr;
        // The sheet is a top-level window of its own, so it is looked for in GTK's list. Only a
        // mapped dialog counts, which passes over one that exists but is not on screen.
        ASSERT_TRUE(main_queue::spin_until(
            [&] {
                for (auto* w : Gtk::Window::list_toplevels()) {
                    if (auto* d = dynamic_cast<Gtk::MessageDialog*>(w); d && d->get_mapped()) dialog = d;
                }
                return dialog != nullptr;
            },
            60s));
        EXPECT_EQ(dialog->property_text().get_value().raw(), "Do you want to save your draft?");
        EXPECT_EQ(dialog->get_transient_for(), window.get()) << "a sheet on the composer";
        std::vector<std::string> labels;
        // Responses 0, 1 and 2 are read in that order, so the labels check below also pins which
        // response each button gives: 0 is Save, 1 Cancel, 2 Discard.
        for (int response : {0, 1, 2}) {
            auto* button = dynamic_cast<Gtk::Button*>(dialog->get_widget_for_response(response));
            ASSERT_TRUE(button);
            labels.push_back(button->get_label().raw());
            if (button->get_label().raw() == button_text) {
                // A real click needs a laid-out button: with a width of 0 there is no middle to
                // aim at.
                ASSERT_TRUE(main_queue::spin_until([&] { return button->get_mapped() && button->get_width() > 0; }, 60s));
                click_middle(GTK_WIDGET(button->gobj()));
            }
        }
        // The third button says what it does: the draft is deleted.
        EXPECT_EQ(labels, (std::vector<std::string>{"Save", "Cancel", "Discard"}));
    }
    // Lists each stored action as its type and its local-delete value; a missing type becomes an
    // empty string.
    std::vector<std::pair<std::string, std::int16_t>> actions() {
        return env.write([](os::Transaction& t) {
            std::vector<std::pair<std::string, std::int16_t>> out;
            for (auto& a : t.fetch_all<CVTAction>(os::fetch_of<CVTAction>())) out.emplace_back(a->action_type().value_or(""), a->draft_delete_local());
            return out;
        });
    }
};

TEST_F(SaveSheet, SaveWritesTheTextThenClosesAndCancelKeepsTheWindow) {
    close_and_answer("Cancel");
    // Waiting for the session to leave its dismissing state makes the checks below meaningful:
    // `closed` is also false while the sheet is still being answered. It also lets the second
    // close start afresh.
    ASSERT_TRUE(main_queue::spin_until([&] { return !session->dismissing; }, 60s));
    EXPECT_FALSE(closed);
    EXPECT_TRUE(window->get_visible());

    close_and_answer("Save");
    ASSERT_TRUE(main_queue::spin_until([&] { return closed; }, 60s));
    EXPECT_EQ(env.main_record<CVTLocalMessage>(draft)->subject().value_or(""), "Worth keeping") << "saved before the close";
}

TEST_F(SaveSheet, DiscardDeletesTheDraft) {
    close_and_answer("Discard");
    ASSERT_TRUE(main_queue::spin_until([&] { return closed; }, 60s));
    // The delete action may be stored after the window has closed, so it is waited for separately.
    // The comparison then demands exactly one action.
    ASSERT_TRUE(main_queue::spin_until([&] { return !actions().empty(); }, 60s));
    EXPECT_EQ(actions(), (std::vector<std::pair<std::string, std::int16_t>>{{"action_delete_draft", 1}}));
}

// A saved draft opened again as the Drafts folder opens it, and closed without a change: opening it moved
// nothing, the window closes without asking, and the draft keeps its date and text with no action asked.
TEST_F(ComposerDraftFixture, AReopenedDraftClosedUntouchedClosesWithoutAskingAndStaysAsItWas) {
    // A fixed time in the past, so a save that stamped the current time would show up as a
    // different date.
    const auto saved_at = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    env.write([&](os::Transaction& t) {
        auto d = t.fetch_existing<CVTLocalMessage>(draft);
        d->set_subject("Written last week");
        d->set_html("<p>Kept as it was</p>");
        d->set_date(saved_at);
        d->set_local_editing_draft(0);
    });
    // Read back from the store, so the later comparison is with the text as stored, not with the
    // literal above.
    auto before = env.main_record<CVTLocalMessage>(draft)->html();
    auto reopened = env.write([&](os::Transaction& t) {
        CVTComposerInfo info;
        info.type = composer_type::editor;
        info.editing_message = draft;
        return CVTDraftUtility::create_local_draft(info, t)->object_id();
    });
    // Opening an existing draft in editor mode must give back the same record, not a copy; the
    // rest of the test follows `draft` by this id.
    ASSERT_EQ(reopened, draft);
    EXPECT_EQ(env.main_record<CVTLocalMessage>(draft)->date(), saved_at) << "opening moved the date";

    Gtk::Window window;
    window.set_default_size(400, 300);
    bool closed = false;
    auto session = ComposerDraftSession::open(env.main_record<CVTLocalMessage>(draft), ComposerSessionWindow::of(window, [&] {
                                                  closed = true;
                                                  window.set_visible(false);
                                              }));
    window.signal_close_request().connect(
        [&] {
            session->window_should_close();
            return true;
        },
        false);
    window.present();
    // Unlike in SaveSheet, nothing marks the message as changed between here and the close.
    session->start();
    ASSERT_EQ(session->composer_message->type, composer_type::editor);
    window.close();
    ASSERT_TRUE(main_queue::spin_until([&] { return closed; }, 60s)) << "the window stayed open";
    for (auto* w : Gtk::Window::list_toplevels()) EXPECT_FALSE(dynamic_cast<Gtk::MessageDialog*>(w) && w->get_mapped()) << "a sheet asked";
    session->composer_queue->wait_until_all_finished();
    CVTActionManager::shared().sender_queue.wait_until_all_finished();
    // The condition is never true, so this runs the main loop for the full 200 ms. With both
    // queues drained first, late work gets its chance to touch the draft before the checks that
    // nothing happened.
    main_queue::spin_until([] { return false; }, 200ms);
    auto after = env.main_record<CVTLocalMessage>(draft);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->local_deleted_draft(), 0);
    EXPECT_EQ(after->date(), saved_at);
    EXPECT_EQ(after->subject(), "Written last week");
    EXPECT_EQ(after->html(), before);
    EXPECT_EQ(env.write([](os::Transaction& t) { return t.fetch_all<CVTAction>(os::fetch_of<CVTAction>()).size(); }), 0u)
        << "no action for an untouched draft";
    // Ends the session while `window` and `closed`, which its callback holds by reference, are
    // still alive.
    session.reset();
}

}  // namespace
}  // namespace vantor::test
