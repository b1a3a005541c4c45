// The sender pop-up in a shown window over a real store and a real draft: real clicks open its menu and pick
// a sender, the drawn button follows, and the composer's draft session moves the draft; a signature swap
// that fails puts the old sender back.
#include "ComposerDraftFixture.h"
#include "Composer/Saving/ComposerDraftSession.h"
#include "Composer/Sender/CVTComposerSenderPopUpBtnViewController.h"
#include "DrawnLayers.h"
#include "MenuWidgets.h"
#include "Platform/Layers/PngImage.h"
#include "RealInput.h"
#include "Store/Model/CVTAction.h"

namespace vantor::test {
namespace {

using namespace std::chrono_literals;

// The composer as the pop-up sees it: the editor's signature swap answers as the test says, and a
// successful swap goes on to the real draft session, which saves and moves the draft.
class Composer : public CVTComposerSenderPopUpBtnViewControllerProtocol {
public:
    std::shared_ptr<ComposerDraftSession> session;
    std::optional<CVTError> swap_fails;
    std::vector<std::string> swapped, moved;

    void change_sender_signature(const std::shared_ptr<CVTAccount>& account, std::function<void(std::optional<CVTError>)> completion) override {
        swapped.push_back(account->mail().value_or(""));
        main_queue::async([completion = std::move(completion), error = swap_fails] { completion(error); });
    }
    void editor_did_change_sender(const std::shared_ptr<CVTAccount>& account) override {
        moved.push_back(account->mail().value_or(""));
        session->editor_did_change_sender(account);
    }
};

class SenderPopUp : public ComposerDraftFixture {
protected:
    std::shared_ptr<Composer> composer = std::make_shared<Composer>();
    std::shared_ptr<CVTComposerSenderPopUpBtnViewController> popup;
    std::unique_ptr<Gtk::Window> window;
    std::vector<CVTError> errors;

    void SetUp() override {
        ComposerDraftFixture::SetUp();
        ComposerSessionWindow calls;
        calls.present_error = [this](const CVTError& e) { errors.push_back(e); };
        composer->session = ComposerDraftSession::open(env.main_record<CVTLocalMessage>(draft), calls);

        popup = std::make_shared<CVTComposerSenderPopUpBtnViewController>();
        popup->composer_sender_pop_up_delegatex = composer;
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(400, 30);
        window->set_child(popup->view());
        window->present();
        popup->set_composer_message(composer->session->composer_message);
        ASSERT_TRUE(main_queue::spin_until([&] { return popup->hosting_view()->get_width() > 300; }, 60s));
    }
    void TearDown() override {
        composer->session->composer_queue->wait_until_all_finished();
        if (window) window->unset_child();
        popup.reset();
        window.reset();
        ComposerDraftFixture::TearDown();
    }

    std::vector<std::string> drawn_texts() { return test::drawn_texts(*popup->my_host_layer); }
    bool shows(const std::string& mail) {
        return main_queue::spin_until([&] { return drawn_texts() == std::vector<std::string>{mail}; }, 60s);
    }
    // Clicks the button and waits for the menu to show the item.
    void open_menu(const std::string& showing) {
        RealInput input(GTK_WIDGET(popup->hosting_view()->gobj()));
        ASSERT_TRUE(input.available());
        input.move(100, 15);
        input.button(1, true);
        input.button(1, false);
        ASSERT_TRUE(still_menu_item(GTK_WIDGET(window->gobj()), showing, 60s)) << showing;
    }
    bool offered(const std::string& mail) { return shown_menu_item(GTK_WIDGET(window->gobj()), mail) != nullptr; }
    // Whether the menu marks the item as the sender in use.
    bool marked(const std::string& mail) {
        auto* item = shown_menu_item(GTK_WIDGET(window->gobj()), mail);
        gboolean active = FALSE;
        if (item) g_object_get(item, "active", &active, nullptr);
        return active;
    }
    // Every enabled sender is offered, only `current` marked.
    void offers_all_marking(const std::string& current) {
        for (const char* mail : {me, me_alias, other}) {
            EXPECT_TRUE(offered(mail)) << mail;
            EXPECT_EQ(marked(mail), mail == current) << mail;
        }
    }
    void choose(const std::string& mail) {
        auto* item = still_menu_item(GTK_WIDGET(window->gobj()), mail, 60s);
        ASSERT_TRUE(item) << mail;
        click_middle(item);
    }
    std::shared_ptr<CVTLocalMessage> monitored() {
        auto& monitor = composer->session->draft_monitor;
        return monitor ? monitor->object() : nullptr;
    }
    // Waits until the session edits the draft of that sender again.
    void wait_moved_to(const std::string& mail) {
        ASSERT_TRUE(main_queue::spin_until(
            [&] {
                auto d = monitored();
                return d && d->sender() && d->sender()->mail() == mail && !composer->session->auto_saving;
            },
            60s))
            << mail;
    }
};

TEST_F(SenderPopUp, ChoosingASenderTwiceMovesTheDraftAndAFailedSwapPutsTheOldSenderBack) {
    ASSERT_TRUE(shows(me)) << testing::PrintToString(drawn_texts());
    EXPECT_TRUE(composer->swapped.empty()) << "showing the draft's own sender changes nothing";

    // The menu: every enabled account and alias, the current sender marked, also the account selected in the
    // main window.
    CVTAccountManager::shared()->my_selected_account = env.main_record<CVTAccount>(env.mine);
    open_menu(other);
    offers_all_marking(me);
    EXPECT_FALSE(offered(env.main_record<CVTAccount>(env.sender)->mail().value_or("?"))) << "a disabled account is not offered";
    choose(other);
    ASSERT_TRUE(shows(other)) << testing::PrintToString(drawn_texts());
    wait_moved_to(other);
    auto first_move = monitored()->object_id();
    EXPECT_NE(first_move, draft);
    EXPECT_TRUE(composer->session->composer_message->is_ever_modified());

    open_menu(me);
    offers_all_marking(other);
    choose(me_alias);
    ASSERT_TRUE(shows(me_alias));
    wait_moved_to(me_alias);
    // After an alias every sender stays choosable.
    open_menu(me);
    offers_all_marking(me_alias);
    EXPECT_NE(monitored()->object_id(), first_move);
    EXPECT_EQ(composer->swapped, (std::vector<std::string>{other, me_alias}));
    EXPECT_EQ(composer->moved, (std::vector<std::string>{other, me_alias}));

    // The swap fails: the button, the model and the draft stay the alias's.
    composer->swap_fails = CVTError(render_error::missing_render_path);
    auto before = monitored()->object_id();
    choose(me);
    ASSERT_TRUE(main_queue::spin_until([&] { return composer->swapped.size() == 3; }, 60s));
    ASSERT_TRUE(shows(me_alias)) << testing::PrintToString(drawn_texts());
    EXPECT_EQ(popup->current_account->mail(), std::string(me_alias));
    EXPECT_EQ(composer->session->composer_message->sender->account_shadow->mail, me_alias);
    // The swap's answer comes through the main queue, where a move would be asked for at once: a block queued
    // behind it runs after it.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    main_queue::async([answered] { *answered = true; });
    ASSERT_TRUE(main_queue::spin_until([&] { return answered->load(); }, 10s));
    EXPECT_EQ(composer->moved.size(), 2u) << "the draft is not moved";
    EXPECT_EQ(monitored()->object_id(), before);
    EXPECT_TRUE(errors.empty());
}

TEST_F(SenderPopUp, ASenderNoLongerEnabledGivesWayToTheFirstListedAccount) {
    ASSERT_TRUE(shows(me));
    env.write([&](os::Transaction& t) { t.fetch_existing<CVTAccount>(env.mine)->set_accountState(raw_value(account_state::disabled)); });
    // The first enabled account left is the alias, in the accounts' order.
    ASSERT_TRUE(main_queue::spin_until([&] { return !composer->swapped.empty(); }, 60s));
    EXPECT_EQ(composer->swapped[0], popup->current_account->mail().value_or(""));
    EXPECT_TRUE(shows(composer->swapped[0]));
}

// The button shows the sender's stored picture as soon as it is stored; an alias shows its owner's, an
// account without one none.
TEST_F(SenderPopUp, TheButtonShowsTheSendersPicture) {
    ASSERT_TRUE(shows(me));
    auto image_view = popup->composer_account_drop_btn()->account_composer_image_view();
    EXPECT_TRUE(image_view->hidden()) << "a picture while none is stored";
    auto red = layers::Image::draw({8, 8}, 1, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_paint(cr);
    });
    auto bytes = png_bytes(*red);
    env.write([&](os::Transaction& t) { t.fetch_existing<CVTAccount>(env.mine)->set_imageData(os::Blob(bytes.begin(), bytes.end())); });
    ASSERT_TRUE(main_queue::spin_until([&] { return image_view->contents() != nullptr; }, 60s)) << "the new picture does not show";
    EXPECT_FALSE(image_view->hidden());
    EXPECT_EQ(image_view->contents()->pixel_width(), 8);

    open_menu(other);
    choose(me_alias);
    ASSERT_TRUE(shows(me_alias));
    EXPECT_TRUE(image_view->contents() && !image_view->hidden()) << "the alias shows its owner's picture";
    open_menu(me);
    choose(other);
    ASSERT_TRUE(shows(other));
    EXPECT_TRUE(image_view->hidden() && !image_view->contents()) << "another account's picture stays";
}

}  // namespace
}  // namespace vantor::test
