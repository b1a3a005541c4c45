// The composer's alerts as real dialogs, answered by a click on a button or closed without one.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include "Composer/CVTComposerAlertPresenter.h"
#include "Drafts/Send/CVTComposerProxyMessageCheckSendUtility.h"
#include "Platform/Foundation/MainQueue.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

// Holds only To recipients: other types read back as an empty list, and set_recipients() drops
// what it is given, so a test fills the public vector directly.
class TestMessage : public CVTComposerMessageProtocol {
public:
    std::vector<CVTComposerAddress> to;
    std::vector<CVTComposerAddress> recipients(recipient_type type) const override {
        return type == recipient_type::to ? to : std::vector<CVTComposerAddress>{};
    }
    void set_recipients(recipient_type, std::vector<CVTComposerAddress>) override {}
    bool is_signature() const override { return false; }
    bool can_send_and_archive() const override { return false; }
    bool has_recipients() const override { return !to.empty(); }
};

// Takes the first visible message dialog among the toplevels, or null when there is none, so it is
// only unambiguous while one dialog is up.
Gtk::MessageDialog* shown_dialog() {
    for (auto* window : Gtk::Window::list_toplevels()) {
        if (auto* dialog = dynamic_cast<Gtk::MessageDialog*>(window); dialog && dialog->get_visible()) return dialog;
    }
    return nullptr;
}

struct GtkReady {
    GtkReady() {
        gtk_init();
        Gtk::init_gtkmm_internals();
        main_queue::adopt_current_thread();
    }
};

// -1: the dialog is closed without a button; otherwise the index of the button clicked.
void answer_dialog(int how) {
    Gtk::MessageDialog* dialog = nullptr;
    // The predicate stores the dialog as it polls. A failed assertion here returns from this
    // helper only; the calling test goes on to its own wait.
    ASSERT_TRUE(main_queue::spin_until([&] { return (dialog = shown_dialog()) != nullptr; }, 60s));
    if (how < 0) return dialog->close();
    // The button's index serves as its response id: with the buttons below, 0 finds "Send Anyway"
    // and 1 finds "Dismiss".
    auto* button = dialog->get_widget_for_response(how);
    ASSERT_NE(button, nullptr);
    button->activate();
}

TEST(ComposerAlerts, AClosedAlertAnswersNoButton) {
    GtkReady gtk;
    CVTComposerAlertPresenter presenter;
    for (int how : {-1, 0, 1}) {
        // New and empty in each round, so an answer from the round before can't satisfy the wait.
        std::optional<int> answer;
        presenter.present({"Empty Subject", "Your message has an empty subject.", {"Send Anyway", "Dismiss"}},
                          [&](int button) { answer = button; });
        answer_dialog(how);
        ASSERT_TRUE(main_queue::spin_until([&] { return answer.has_value(); }, 60s)) << how;
        EXPECT_EQ(*answer, how < 0 ? CVTDraftAlertPresenter::closed : how) << how;
        // The old dialog must be gone before the next round, or shown_dialog() could return it
        // instead of the new one.
        ASSERT_TRUE(main_queue::spin_until([] { return shown_dialog() == nullptr; }, 60s)) << how;
    }
}

// Escaping the empty-subject question must not send the message.
TEST(ComposerAlerts, ClosingTheEmptySubjectQuestionDoesNotSend) {
    GtkReady gtk;
    auto presenter = std::make_shared<CVTComposerAlertPresenter>();
    TestMessage message;
    message.to.emplace_back("ann@example.com", "Ann");
    // Starts empty to tell "not answered yet" from an answer of false, which is the one expected
    // here.
    std::optional<bool> send;
    CVTComposerProxyMessageCheckSendUtility::check_send(message, [presenter] { return presenter; },
                                                        [&](bool go) { send = go; });
    answer_dialog(-1);
    ASSERT_TRUE(main_queue::spin_until([&] { return send.has_value(); }, 60s));
    EXPECT_FALSE(*send);
}

}  // namespace
