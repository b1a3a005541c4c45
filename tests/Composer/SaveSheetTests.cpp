// Closing a changed composer in a real window: the real "Do you want to save your draft?" sheet, answered by
// real clicks, saves the text into the draft or deletes the draft, and only then does the window close.
#include "ComposerDraftFixture.h"
#include "Composer/Saving/ComposerDraftSession.h"
#include "MenuWidgets.h"
#include "Store/Model/CVTAction.h"

namespace vantor::test {
namespace {

using namespace std::chrono_literals;

class SaveSheet : public ComposerDraftFixture {
protected:
    std::unique_ptr<Gtk::Window> window;
    std::shared_ptr<ComposerDraftSession> session;
    bool closed = false;

    void SetUp() override {
        ComposerDraftFixture::SetUp();
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(400, 300);
        session = ComposerDraftSession::open(env.main_record<CVTLocalMessage>(draft), ComposerSessionWindow::of(*window, [this] {
                                                 closed = true;
                                                 window->set_visible(false);
                                             }));
        // The window's close asks the composer.
        window->signal_close_request().connect(
            [this] {
                session->window_should_close();
                return true;
            },
            false);
        window->present();
        session->start();
        session->composer_message->subject = "Worth keeping";
        session->composer_message->set_modified(true);
        ASSERT_TRUE(main_queue::spin_until([&] { return session->composer_message->is_modified(); }, 60s));
    }
    void TearDown() override {
        session->composer_queue->wait_until_all_finished();
        session.reset();
        window.reset();
        ComposerDraftFixture::TearDown();
    }

    // Closes the window and clicks the sheet's button with that text.
    void close_and_answer(const std::string& button_text) {
        window->close();
        Gtk::MessageDialog* dialog = nullptr;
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
        for (int response : {0, 1, 2}) {
            auto* button = dynamic_cast<Gtk::Button*>(dialog->get_widget_for_response(response));
            ASSERT_TRUE(button);
            labels.push_back(button->get_label().raw());
            if (button->get_label().raw() == button_text) {
                ASSERT_TRUE(main_queue::spin_until([&] { return button->get_mapped() && button->get_width() > 0; }, 60s));
                click_middle(GTK_WIDGET(button->gobj()));
            }
        }
        EXPECT_EQ(labels, (std::vector<std::string>{"Save", "Cancel", "Don't Save"}));
    }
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
    ASSERT_TRUE(main_queue::spin_until([&] { return !session->dismissing; }, 60s));
    EXPECT_FALSE(closed);
    EXPECT_TRUE(window->get_visible());

    close_and_answer("Save");
    ASSERT_TRUE(main_queue::spin_until([&] { return closed; }, 60s));
    EXPECT_EQ(env.main_record<CVTLocalMessage>(draft)->subject().value_or(""), "Worth keeping") << "saved before the close";
}

TEST_F(SaveSheet, DontSaveDeletesTheDraft) {
    close_and_answer("Don't Save");
    ASSERT_TRUE(main_queue::spin_until([&] { return closed; }, 60s));
    ASSERT_TRUE(main_queue::spin_until([&] { return !actions().empty(); }, 60s));
    EXPECT_EQ(actions(), (std::vector<std::pair<std::string, std::int16_t>>{{"action_delete_draft", 1}}));
}

}  // namespace
}  // namespace vantor::test
