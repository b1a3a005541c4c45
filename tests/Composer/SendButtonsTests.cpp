// The send buttons in a shown window over real drafts: Send And Archive is drawn only for a reply the
// composer offers it for, both buttons follow the message's recipients through its change notice, and real
// clicks ask for a send, with archiving for Send And Archive.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include "../Drafts/DraftsTestEnvironment.h"
#include "Composer/Sending/CVTComposerButtonsViewController.h"
#include "DrawnLayers.h"
#include "Platform/Foundation/MainQueue.h"
#include "RealInput.h"

namespace vantor::test {
namespace {

using namespace std::chrono_literals;

struct Sends : CVTComposerButtonsViewControllerProtocol {
    std::vector<std::int16_t> asked;
    void composer_send(std::int16_t send_archive) override { asked.push_back(send_archive); }
};

class SendButtons : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    DraftsTestEnvironment env;
    std::shared_ptr<Sends> sends = std::make_shared<Sends>();
    std::shared_ptr<CVTComposerProxyMessage> model;
    std::shared_ptr<CVTComposerButtonsViewController> buttons;
    std::unique_ptr<Gtk::Window> window;

    void SetUp() override {
        main_queue::adopt_current_thread();
        CVTPreferenceData::shared().load(env.home.path());
        DraftsTestEnvironment::preferences({{"pref_send_and_archive", 1LL}});
    }
    void TearDown() override {
        if (window) window->unset_child();
        buttons.reset();
        window.reset();
        DraftsTestEnvironment::preferences({{"pref_send_and_archive", std::nullopt}});
    }

    // In a window `width` wide, or as narrow as the buttons let it be.
    void open(composer_type type, std::optional<os::ObjectID> answered = std::nullopt, int width = 300) {
        auto draft = env.write([&](os::Transaction& t) { return env.create(t, type, env.folders["INBOX"], answered)->object_id(); });
        model = std::make_shared<CVTComposerProxyMessage>(env.main_record<CVTLocalMessage>(draft));
        buttons = std::make_shared<CVTComposerButtonsViewController>();
        buttons->composer_buttons_delegatex = sends;
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(width, 24);
        window->set_child(buttons->view());
        window->present();
        buttons->set_composer_message(model);
        ASSERT_TRUE(main_queue::spin_until([&] { return buttons->hosting_view()->get_width() >= width; }, 60s));
    }
    std::vector<std::string> drawn_texts() { return test::drawn_texts(*buttons->my_host_layer); }
    bool draws(const std::vector<std::string>& texts) {
        return main_queue::spin_until([&] { return drawn_texts() == texts; }, 60s);
    }
    // Drawn as able to send: the accent background, not the greyed-out look.
    bool looks_enabled(const LUMSendButtonView& button) { return button.background_color().has_value(); }
    void click(const LUMSendButtonView& button) {
        auto frame = button.frame();
        RealInput input(GTK_WIDGET(buttons->hosting_view()->gobj()));
        ASSERT_TRUE(input.available());
        input.move(frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2);
        input.button(1, true);
        input.button(1, false);
        main_queue::spin_until([] { return false; }, 200ms);
    }
};

TEST_F(SendButtons, AReplyOffersSendAndArchiveAndTheButtonsFollowTheRecipients) {
    auto answered = env.served(mail_text("From: Ann <ann@example.com>\r\nTo: me@vantor.test\r\nSubject: s\r\n"));
    open(composer_type::reply, answered);
    ASSERT_TRUE(draws({"Send", "Send And Archive"}) || draws({"Send And Archive", "Send"})) << testing::PrintToString(drawn_texts());
    model->to = {CVTComposerAddress("ann@example.com", "Ann")};
    model->set_modified(true);
    ASSERT_TRUE(main_queue::spin_until([&] { return looks_enabled(*buttons->send_btn()) && looks_enabled(*buttons->send_and_archive_btn()); }, 60s));

    // The recipients go: both buttons grey out through the change notice, and a click does nothing.
    model->to.clear();
    model->set_modified(true);
    ASSERT_TRUE(main_queue::spin_until([&] { return !looks_enabled(*buttons->send_btn()) && !looks_enabled(*buttons->send_and_archive_btn()); }, 60s));
    click(*buttons->send_btn());
    EXPECT_TRUE(sends->asked.empty());

    model->cc = {CVTComposerAddress("bob@example.com", "Bob")};
    model->set_modified(true);
    ASSERT_TRUE(main_queue::spin_until([&] { return looks_enabled(*buttons->send_btn()); }, 60s));
    click(*buttons->send_and_archive_btn());
    click(*buttons->send_btn());
    ASSERT_TRUE(main_queue::spin_until([&] { return sends->asked.size() == 2; }, 60s));
    EXPECT_EQ(sends->asked, (std::vector<std::int16_t>{1, 0})) << "Send And Archive archives";
}

TEST_F(SendButtons, ANewMessageShowsOnlySend) {
    open(composer_type::new_message);
    ASSERT_TRUE(draws({"Send"})) << testing::PrintToString(drawn_texts());
    EXPECT_FALSE(looks_enabled(*buttons->send_btn())) << "no recipient yet";
    model->to = {CVTComposerAddress("zed@example.com", "")};
    model->set_modified(true);
    EXPECT_TRUE(main_queue::spin_until([&] { return looks_enabled(*buttons->send_btn()); }, 60s));
}

// In the least room the buttons ask for, both stand whole inside it, side by side, each title inside its button.
TEST_F(SendButtons, BothButtonsFitTheRoomTheyAskFor) {
    auto answered = env.served(mail_text("From: Ann <ann@example.com>\r\nTo: me@vantor.test\r\nSubject: s\r\n"));
    open(composer_type::reply, answered, 1);
    ASSERT_TRUE(draws({"Send", "Send And Archive"}) || draws({"Send And Archive", "Send"})) << testing::PrintToString(drawn_texts());
    auto send = buttons->send_btn()->frame(), archive = buttons->send_and_archive_btn()->frame();
    double width = buttons->hosting_view()->get_width();
    EXPECT_GE(archive.origin.x, 0) << "width " << width;
    EXPECT_LE(archive.origin.x + archive.size.width, send.origin.x);
    EXPECT_LE(send.origin.x + send.size.width, width);
    for (auto* button : {buttons->send_btn().get(), buttons->send_and_archive_btn().get()}) {
        auto text = button->get_label()->text_layer->text_size();
        EXPECT_LE(text.width, button->frame().size.width - 8) << testing::PrintToString(drawn_texts());
    }
}

}  // namespace
}  // namespace vantor::test
