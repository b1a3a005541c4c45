// The real window's message list when Gmail fails: the bar a failed refresh leaves (its words drawn, no row
// under it) and the list still scrolling with the wheel after it, with the test server answering with an outage;
// a server that stalls told as not answering; a revoked sign-in asked to sign in again and shown in the sidebar.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include "Accounts/Manager/CVTAccountManager.h"
#include "Accounts/SignIn/BrowserOpener.h"
#include "DrawnLayers.h"
#include "InboxWindow.h"
#include "MainWindow/CVTMainViewController.h"
#include "MainWindow/List/CVTMessageViewController.h"
#include "MainWindow/Sidebar/CVTFolderViewController.h"
#include "Platform/Foundation/MainQueue.h"
#include "RealInput.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThreadSort.h"
#include "Sync/Cycle/CVTAppCycleManager.h"
#include "SyncTestEnvironment.h"
#include "ViewKit/CVTColorManager.h"

namespace vantor {
namespace {

using namespace std::chrono_literals;

class ListFailures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    test::SyncTestEnvironment env;
    std::string mail;
    os::ObjectID account;
    std::unique_ptr<Gtk::Window> window;
    std::unique_ptr<CVTMainViewController> main;

    void SetUp() override { CVTColorManager::shared().set_light_colors(); }
    void TearDown() override {
        test::sync_peer().clear_faults();
        test::close_inbox_window(main, window);
    }

    // An account of its own whose inbox holds "topic 0" (oldest) to "topic n-1", synchronised; the window shows it.
    void open_inbox(const std::string& name, int threads) {
        mail = name + "@vantor.test";
        test::sync_peer().add_account(mail);
        test::add_topics(mail, threads);
        account = env.synchronised(mail);
        test::open_inbox_window(env, account, main, window);
    }

    CVTMessageViewController& list() { return *main->message_view_controller; }
    LUMTableView& table() { return *list().get_table_view(); }
    layers::Layer& host() { return *list().my_host_layer; }

    // Gmail answers every call with 503 until the faults are cleared; the shown inbox is refreshed through the
    // cycle until the refresh has failed for good.
    void refresh_through_outage() {
        testpeer::Fault outage;
        outage.path_regex = "^/(gmail|batch)/";
        outage.status = 503;
        test::sync_peer().inject_fault(outage);
        bool ended = false;
        CVTAppCycleManager::shared().run_refresh(
            CVTMultipleRefreshInfo::one_folder(env.folder_shadow(account, "INBOX"), nullptr, false),
            [&](std::optional<CVTError>) { main_queue::async([&] { ended = true; }); });
        ASSERT_TRUE(main_queue::spin_until([&] { return ended; }, 120s));
    }

    // Where a drawn layer of the list with that name lands in the list's host (none: not drawn).
    std::optional<layers::Rect> drawn_rect(const std::string& name) {
        for (auto& drawn : test::drawn_layers(host(), host().bounds())) {
            if (drawn.layer->name() == name) return drawn.rect;
        }
        return std::nullopt;
    }
    // The texts the list draws with their rectangles in the host.
    std::vector<test::DrawnLayer> drawn_texts() {
        std::vector<test::DrawnLayer> out;
        for (auto& drawn : test::drawn_layers(host(), host().bounds())) {
            if (!drawn.text.empty()) out.push_back(drawn);
        }
        return out;
    }
    std::string subject_at(int row) {
        auto sort = list().thread_sort_at(row);
        return sort && sort->message() ? sort->message()->subject().value_or("") : "";
    }
};

TEST_F(ListFailures, AFailedRefreshsBarSaysWhatFailedAndWhyAndCoversNoRow) {
    open_inbox("outage", 3);
    ASSERT_EQ(subject_at(0), "topic 2");
    refresh_through_outage();

    std::optional<layers::Rect> bar;
    ASSERT_TRUE(main_queue::spin_until([&] { return (bar = drawn_rect("refresh_failed_view")) && bar->origin.y >= -0.5; }, 60s));
    // Its words are drawn in the bar, beside "Try Again".
    std::string said;
    for (auto& drawn : drawn_texts()) {
        bool in_bar = drawn.rect.mid_y() > bar->origin.y && drawn.rect.mid_y() < bar->max_y();
        if (in_bar && drawn.text != "Try Again") said += drawn.text;
        if (in_bar && drawn.text.starts_with("Could not refresh")) {
            // Wide enough to read, and the whole reason fits in it.
            EXPECT_GT(drawn.rect.size.width, 100) << drawn.text;
            auto* text = dynamic_cast<const layers::TextLayer*>(drawn.layer);
            ASSERT_TRUE(text);
            EXPECT_LE(text->preferred_size().height, drawn.rect.size.height + 0.5) << drawn.text;
        }
    }
    EXPECT_TRUE(said.starts_with("Could not refresh Inbox: ")) << said;
    EXPECT_GT(said.size(), std::string("Could not refresh Inbox: ").size()) << said;
    // The first row is drawn whole, below it.
    auto first = table().view_for_row(0);
    ASSERT_TRUE(first);
    auto top = first->convert_point_to({0, 0}, &host());
    EXPECT_GE(top.y, bar->max_y() - 0.5);
    bool subject_drawn = false;
    for (auto& drawn : drawn_texts()) subject_drawn |= drawn.text == "topic 2" && drawn.rect.origin.y >= bar->max_y() - 0.5;
    EXPECT_TRUE(subject_drawn);

    // Once the refresh runs again and succeeds, the bar leaves and the rows take the top again.
    test::sync_peer().clear_faults();
    CVTAppCycleManager::shared().run_refresh(
        CVTMultipleRefreshInfo::one_folder(env.folder_shadow(account, "INBOX"), nullptr, false));
    EXPECT_TRUE(main_queue::spin_until([&] {
        auto row = table().view_for_row(0);
        return !drawn_rect("refresh_failed_view") && row && row->convert_point_to({0, 0}, &host()).y < 0.5;
    }, 60s));
}

TEST_F(ListFailures, TheWheelScrollsTheListAfterARefreshFailedForGood) {
    open_inbox("wheel", 20);
    refresh_through_outage();

    ASSERT_TRUE(main_queue::spin_until([&] { return drawn_rect("refresh_failed_view").has_value(); }, 60s));

    test::RealInput input(GTK_WIDGET(list().hosting_view()->gobj()));
    ASSERT_TRUE(input.available());
    input.move(200, 400);
    for (int notch = 0; notch < 10; ++notch) {
        input.button(5, true);
        input.button(5, false);
    }
    EXPECT_TRUE(main_queue::spin_until([&] { return table().scroll_view->scroll_offset().y > 300; }, 30s))
        << table().scroll_view->scroll_offset().y;
}

TEST_F(ListFailures, AStalledRefreshIsToldAsGmailNotAnsweringAfterABoundedWait) {
    open_inbox("stall", 3);
    // Gmail takes every call and answers none for longer than the wait (no refusal, no dropped connection).
    testpeer::Fault stall;
    stall.path_regex = "^/(gmail|batch)/";
    stall.delay = 25s;
    test::sync_peer().inject_fault(stall);
    auto started = std::chrono::steady_clock::now();
    CVTAppCycleManager::shared().run_refresh(
        CVTMultipleRefreshInfo::one_folder(env.folder_shadow(account, "INBOX"), nullptr, false));

    auto said = [&] {
        for (auto& drawn : drawn_texts()) {
            if (drawn.text == "Gmail Is Not Answering") return true;
        }
        return false;
    };
    ASSERT_TRUE(main_queue::spin_until(said, 60s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    test::sync_peer().clear_faults();
}

TEST_F(ListFailures, ARevokedSignInAsksToSignInAgainAndSigningInResumesTheRefresh) {
    // The browser approves at once on the test server, as a user who signs in again.
    env.services->hooks<BrowserOpenerHooks>().object = std::make_shared<FetchingBrowserOpener>();
    open_inbox("revoked", 2);
    test::sync_peer().revoke_sign_in(mail);
    // Mail that came while the sign-in was refused.
    testpeer::NewMessage later;
    later.rfc822 = "From: Bob <bob@example.com>\r\nTo: " + mail + "\r\nSubject: came meanwhile\r\nMessage-ID: <" + mail +
                   "-later>\r\n\r\nHello\r\n";
    later.label_ids = {"INBOX"};
    test::sync_peer().add_message(mail, later);
    CVTAppCycleManager::shared().run_refresh(
        CVTMultipleRefreshInfo::one_folder(env.folder_shadow(account, "INBOX"), nullptr, false));

    // The user is asked, with "Sign In".
    Gtk::MessageDialog* asked = nullptr;
    ASSERT_TRUE(main_queue::spin_until([&] {
        for (auto* window : Gtk::Window::list_toplevels()) {
            auto* dialog = dynamic_cast<Gtk::MessageDialog*>(window);
            if (dialog && dialog->get_visible()) asked = dialog;
        }
        return asked != nullptr;
    }, 60s));
    EXPECT_NE(asked->property_text().get_value().find(mail), std::string::npos) << asked->property_text().get_value();
    EXPECT_NE(asked->property_secondary_text().get_value().find("Sign in again"), std::string::npos);
    // The bar says so too, and offers the sign-in.
    ASSERT_TRUE(main_queue::spin_until([&] {
        bool said = false, offered = false;
        for (auto& drawn : drawn_texts()) {
            said |= drawn.text.starts_with("Could not refresh Inbox: Google no longer accepts the sign-in");
            offered |= drawn.text == "Sign In";
        }
        return said && offered;
    }, 60s));

    // The sidebar says it in words beside the account, under its address, until the account signs in again.
    auto sidebar_says = [&] {
        auto& sidebar = *main->folder_view_controller->my_host_layer;
        std::optional<layers::Rect> address, words;
        for (auto& drawn : test::drawn_layers(sidebar, sidebar.bounds())) {
            if (drawn.text == mail) address = drawn.rect;
            if (drawn.text == "Sign in needed") words = drawn.rect;
        }
        return address && words && words->origin.y >= address->max_y() - 1 && words->origin.x == address->origin.x;
    };
    EXPECT_TRUE(main_queue::spin_until(sidebar_says, 60s));

    // Signing in again brings what came meanwhile: the refresh reaches Gmail with the new sign-in.
    asked->response(1);
    EXPECT_TRUE(main_queue::spin_until([&] {
        if (drawn_rect("refresh_failed_view") || table().is_animating_batches()) return false;
        for (auto& drawn : drawn_texts()) {
            if (drawn.text == "came meanwhile") return true;
        }
        return false;
    }, 60s)) << table().number_of_rows;
    EXPECT_EQ(table().number_of_rows, 3);
    EXPECT_TRUE(main_queue::spin_until([&] { return !sidebar_says(); }, 60s)) << "still marked after signing in";
}

}  // namespace
}  // namespace vantor
