// The message list's status views with a clock of the test's own: when the syncing banner shows and leaves,
// the no-connection banner's two seconds, the Trash and Spam bar, the failed refresh's bar and the sending
// label.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include "AccountsTestEnvironment.h"
#include "Core/Operations/CVTBaseOperation.h"
#include "MainWindow/List/CVTMessageListStatus.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Layers/Transaction.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTThread.h"
#include "Platform/Foundation/ObjectNotifications.h"
#include "Store/Shadows/CVTActionShadow.h"
#include "Store/Shadows/CVTFolderShadow.h"
#include "Store/Shadows/CVTLocalMessageShadow.h"
#include "Sync/Cleanup/CVTFolderCleaner.h"

namespace vantor {

using namespace std::chrono_literals;

// Work scheduled for later, run when the test moves the clock.
struct TestClock {
    // Virtual time: it starts at zero and moves only in advance(), so no test waits for real
    // seconds on it.
    std::chrono::milliseconds now{0};
    // Each entry holds the absolute time at which it is due and its work, in the order of
    // scheduling rather than of due time.
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> pending;
    // The clock jumps the whole way first and then runs what is due, so work scheduled by other
    // work counts from the new time: after a jump from 0 to 2100 ms, a two-second delay set by
    // such work is due at 4100 ms. Due entries run in the order they were scheduled, and the loop
    // ends with a pass that finds none due. Work that keeps rescheduling itself with no delay
    // would never let it end.
    void advance(std::chrono::milliseconds by) {
        now += by;
        for (bool ran = true; ran;) {
            ran = false;
            for (std::size_t i = 0; i < pending.size(); ++i) {
                if (pending[i].first > now) continue;
                // The work is moved out and its entry erased before the call, because the work may
                // add to the list, which can move its elements, and because an entry must run only
                // once.
                auto work = std::move(pending[i].second);
                pending.erase(pending.begin() + static_cast<long>(i));
                work();
                ran = true;
                // The list may have changed during the call, so the scan starts again from the
                // front.
                break;
            }
        }
    }
};

// Runs the status views against a bare host view, with the folder, the reachability, the clock and
// the retry all supplied by the fixture. The members are initialised in the order they are
// declared: env has to come before the records made from it, and status comes after the fields its
// callbacks read, so it is also released before them.
class ListStatus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }
    test::AccountsTestEnvironment env;
    os::ObjectID account = env.account("me@vantor.test");
    os::ObjectID inbox = env.folder(account, folder_type::inbox, "INBOX");
    os::ObjectID sent = env.folder(account, folder_type::sent, "SENT");
    os::ObjectID trash = env.folder(account, folder_type::trash, "TRASH");
    os::ObjectID spam = env.folder(account, folder_type::spam, "SPAM");
    TestClock clock;
    // What the status is told when it asks. A test changes it together with its call of
    // reachability_changed(), so that the answer and the event agree.
    bool reachable = true;
    std::shared_ptr<CVTFolder> shown;
    std::shared_ptr<LUMView> host = lum_make<LUMView>();
    std::shared_ptr<CVTMessageListStatus> status;
    // Requests handed back by "Try Again"; they are only recorded, and no refresh runs.
    std::vector<CVTMultipleRefreshInfo> retried;

    void SetUp() override {
        {
            layers::ScopedTransaction quiet(true);
            // place() measures against this height of 600.
            host->set_frame({0, 0, 380, 600});
        }
        // The callbacks read shown and reachable when they are called, so a test can switch folder
        // or connection by assigning the field, without creating the status again.
        status = CVTMessageListStatus::create({host.get(), [this] { return shown; }, [this] { return reachable; },
                                               [this](std::chrono::milliseconds after, std::function<void()> work) {
                                                   // The delay becomes an absolute due time: two
                                                   // seconds asked for at 500 ms is due at 2500 ms.
                                                   clock.pending.emplace_back(clock.now + after, std::move(work));
                                               },
                                               [this](const CVTMultipleRefreshInfo& request) { retried.push_back(request); },
                                               {}, {}});
    }
    std::shared_ptr<CVTFolder> folder(const os::ObjectID& id) { return env.main_record<CVTFolder>(id); }
    // With load_more set, the request makes the syncing banner read "Loading More..." instead of
    // "Syncing...".
    CVTMultipleRefreshInfo refresh_of(const os::ObjectID& id, bool load_more = false) {
        auto info = CVTMultipleRefreshInfo::one_folder(std::make_shared<CVTFolderShadow>(*folder(id)), nullptr, load_more);
        return info;
    }
    // The snapshot of a send of a new draft with the subject, as the send chain announces it.
    std::shared_ptr<CVTActionShadow> send_of(const std::string& subject) {
        // One write creates the account's draft, its thread and the action. The shadows are made
        // last, from records that are already filled in, and the draft's shadow hangs on the
        // action's, where the banner finds the subject.
        return env.write([&](os::Transaction& t) {
            auto owner = t.fetch_existing<CVTAccount>(account);
            auto draft = t.create<CVTLocalMessage>();
            draft->set_account(owner);
            draft->set_sender(owner);
            draft->set_subject(subject);
            draft->set_gmailMessageId("local");
            auto thread = t.create<CVTThread>();
            thread->set_account(owner);
            thread->set_gmailThreadId("local");
            draft->set_thread(thread);
            auto action = t.create<CVTAction>();
            action->set_action_account(owner);
            auto made = std::make_shared<CVTActionShadow>(*action);
            made->draft_shadow = std::make_shared<CVTLocalMessageShadow>(*draft);
            return made;
        });
    }
    // Where a view stands against the list: "in" when inside its bounds, "out" when just outside.
    std::string place(const std::string& which) {
        // Frames are only current after a layout pass, so a pending one is forced before
        // measuring. A name that matches none of those compared below gives the no-connection
        // view.
        host->layout_if_needed();
        auto view = which == "sync" ? status->sync_view_controller->get_view() : which == "empty" ? status->empty_view_controller->get_view()
                    : which == "sending" ? status->sending_view_controller->get_view()
                    : which == "refresh_failed" ? status->refresh_failed_view_controller->get_view()
                                                : status->no_connection_view_controller->get_view();
        auto frame = view->frame();
        // Only the vertical position counts, with half a point of tolerance: a 40-high bar at y =
        // 560 ends at 600 and is in, while at y = 600 or y = -40 it is out.
        bool inside = frame.origin.y >= -0.5 && frame.origin.y + frame.size.height <= 600.5;
        return inside ? "in" : "out";
    }
};

TEST_F(ListStatus, TheSyncingBannerFollowsRefreshesOfTheShownFolderOrItsKind) {
    shown = folder(inbox);
    EXPECT_EQ(place("sync"), "out");
    status->refresh_started(refresh_of(sent));  // another kind: nothing
    // Moving by zero runs whatever was queued without delay, so the check sees the outcome of the
    // start and not the moment before it.
    clock.advance(0ms);
    EXPECT_FALSE(status->is_shown("sync"));

    status->refresh_started(CVTMultipleRefreshInfo::inbox_request());  // every inbox, by kind
    clock.advance(0ms);
    EXPECT_TRUE(status->is_shown("sync"));
    EXPECT_EQ(place("sync"), "in");
    EXPECT_EQ(status->sync_view_controller->sync_label->text_layer->string().value_or(""), "Syncing...");

    // It leaves two seconds after the refresh ended, not before.
    status->refresh_ended();
    // 1900 ms and then 200 ms more put the two checks on either side of the two-second mark, at
    // 1900 and 2100 ms.
    clock.advance(1900ms);
    EXPECT_TRUE(status->is_shown("sync"));
    clock.advance(200ms);
    EXPECT_FALSE(status->is_shown("sync"));
    EXPECT_EQ(place("sync"), "out");

    // A hide still pending when the next refresh of this folder starts does not take its banner away.
    status->refresh_started(refresh_of(inbox, true));
    clock.advance(0ms);
    status->refresh_ended();
    clock.advance(500ms);
    // The first hide is due 1500 ms from here. The 3000 ms below run well past it, and since this
    // second refresh has not ended, the banner must still be there.
    status->refresh_started(refresh_of(inbox, true));
    clock.advance(3000ms);
    EXPECT_TRUE(status->is_shown("sync"));
    EXPECT_EQ(status->sync_view_controller->sync_label->text_layer->string().value_or(""), "Loading More...");
}

TEST_F(ListStatus, NoConnectionShowsAfterTwoSecondsOfOutageOnly) {
    // The clock does not move between the loss and the return, so the two-second wait is still
    // pending when the connection is back. The 2500 ms that follow carry it past its due time, and
    // it must then show nothing.
    reachable = false;
    status->reachability_changed(false);
    reachable = true;
    status->reachability_changed(true);  // back within a second
    clock.advance(2500ms);
    EXPECT_FALSE(status->is_shown("no_connection"));

    reachable = false;
    status->reachability_changed(false);
    clock.advance(1900ms);
    EXPECT_FALSE(status->is_shown("no_connection"));
    clock.advance(200ms);
    EXPECT_TRUE(status->is_shown("no_connection"));
    EXPECT_EQ(place("no_connection"), "in");
    reachable = true;
    status->reachability_changed(true);
    // The check comes 2100 ms after the return, so it holds whether the banner leaves at once or
    // after a two-second delay.
    clock.advance(2100ms);
    EXPECT_FALSE(status->is_shown("no_connection"));
}

// "Empty" deletes for ever: it asks first in an alert naming the folder, and only the alert's Empty button
// empties it; Cancel leaves it as it was.
TEST_F(ListStatus, EmptyAsksBeforeItEmptiesTheFolder) {
    // Stands in for both the delegate and the cleaner it hands out, and notes the folder's path
    // instead of deleting anything.
    struct Owner : LUMEmptyViewControllerProtocol, CVTFolderCleaner {
        std::vector<std::string> cleaned;
        void clean_folder(std::shared_ptr<CVTFolderShadow> folder) override { cleaned.push_back(folder->path); }
        // shared_from_this() needs an object already owned by a shared_ptr, hence make_shared
        // below.
        std::shared_ptr<CVTFolderCleaner> folder_cleaner() override { return shared_from_this(); }
    };
    auto owner = std::make_shared<Owner>();
    status->empty_view_controller->empty_delegatex = owner;
    // Runs the main loop until a visible message dialog turns up among the toplevel windows, and
    // returns null if none does within 30 seconds; the callers assert on that.
    auto alert = [] {
        Gtk::MessageDialog* found = nullptr;
        main_queue::spin_until([&] {
            for (auto* window : Gtk::Window::list_toplevels()) {
                if (auto* dialog = dynamic_cast<Gtk::MessageDialog*>(window); dialog && dialog->get_visible()) found = dialog;
            }
            return found != nullptr;
        }, 30s);
        return found;
    };
    for (auto [id, name] : {std::pair{trash, "Trash"}, {spam, "Spam"}}) {
        shown = folder(id);
        status->update_empty_bar();
        auto& button = *status->empty_view_controller->empty_btn;
        // Calls the button's click handler directly, without an input event.
        button.click_block(button);
        auto* asked = alert();
        ASSERT_TRUE(asked) << name;
        EXPECT_EQ(std::string(asked->property_text().get_value()), std::string("Empty ") + name + "?");
        EXPECT_NE(std::string(asked->property_secondary_text().get_value()).find("me@vantor.test"), std::string::npos);
        EXPECT_TRUE(owner->cleaned.empty());
        // Response 0 is Cancel and response 1 is Empty. Activating the widget itself also proves
        // that the alert has a button for that response.
        asked->get_widget_for_response(0)->activate();  // Cancel
        // The dialog has to be gone before the next click, or alert() could return this one again.
        ASSERT_TRUE(main_queue::spin_until([&] { return !asked->get_visible(); }, 30s));
        EXPECT_TRUE(owner->cleaned.empty()) << name;

        button.click_block(button);
        asked = alert();
        ASSERT_TRUE(asked);
        auto* empty = dynamic_cast<Gtk::Button*>(asked->get_widget_for_response(1));
        ASSERT_TRUE(empty);
        EXPECT_EQ(std::string(empty->get_label()), std::string("Empty ") + name);
        empty->activate();
        ASSERT_TRUE(main_queue::spin_until([&] { return !owner->cleaned.empty(); }, 30s)) << name;
        // Comparing the whole list also shows that the folder was emptied once and that no other
        // folder was touched.
        EXPECT_EQ(owner->cleaned, std::vector<std::string>{id == trash ? "TRASH" : "SPAM"});
        // The next round starts by expecting an empty list.
        owner->cleaned.clear();
    }
}

TEST_F(ListStatus, ARefreshThatFailedForGoodSaysWhatFailedUntilTriedAgainOrDoneSinceWithout) {
    shown = folder(inbox);
    auto text = [&] { return status->refresh_failed_view_controller->failed_label->text_layer->string().value_or(""); };
    // Plays a failing refresh in order: started, finished with the error, then ended. The clock is
    // left where it is, so the two seconds of the syncing banner are still to run when this
    // returns.
    auto fail = [&](const CVTMultipleRefreshInfo& request) {
        status->refresh_started(request);
        clock.advance(0ms);
        status->refresh_finished(request, CVTError::platform(error_domain::http, 503, "Backend Error"));
        status->refresh_ended();
    };
    fail(refresh_of(inbox));
    // It comes as the syncing banner leaves, not over it.
    clock.advance(1900ms);
    EXPECT_FALSE(status->is_shown("refresh_failed"));
    clock.advance(200ms);
    EXPECT_FALSE(status->is_shown("sync"));
    EXPECT_TRUE(status->is_shown("refresh_failed"));
    EXPECT_EQ(place("refresh_failed"), "in");
    EXPECT_EQ(text(), "Could not refresh Inbox: Backend Error");

    // Another folder refreshed fine says nothing about this one; "Try Again" runs the same refresh again.
    status->refresh_finished(refresh_of(sent), std::nullopt);
    EXPECT_TRUE(status->is_shown("refresh_failed"));
    auto& retry = status->refresh_failed_view_controller->retry_btn;
    // Neither the clock nor the main loop runs between the click and the checks, so the bar has to
    // leave and the request has to be handed back within the click itself.
    retry->click_block(*retry);
    EXPECT_FALSE(status->is_shown("refresh_failed"));
    EXPECT_EQ(place("refresh_failed"), "out");
    ASSERT_EQ(retried.size(), 1u);
    ASSERT_TRUE(retried[0].folder);
    EXPECT_EQ(retried[0].folder->folder, inbox);

    // Every inbox failing, then refreshed fine by the cycle's next round: the bar goes.
    fail(CVTMultipleRefreshInfo::inbox_request());
    clock.advance(2100ms);
    EXPECT_EQ(text(), "Could not refresh the inboxes: Backend Error");
    EXPECT_TRUE(status->is_shown("refresh_failed"));
    // The success is reported for the same kind of request that failed, and that alone takes the
    // bar away, with no time passing.
    status->refresh_finished(CVTMultipleRefreshInfo::inbox_request(), std::nullopt);
    EXPECT_FALSE(status->is_shown("refresh_failed"));
    // Still the one request from "Try Again": a bar that leaves because of a success must not ask
    // for another refresh.
    EXPECT_EQ(retried.size(), 1u);
}

TEST_F(ListStatus, TheEmptyBarNamesTrashOrSpamAndTheSendingLabelShortensTheSubject) {
    for (auto [id, title] : {std::pair{trash, "Trash"}, {spam, "Spam"}}) {
        shown = folder(id);
        status->update_empty_bar();
        EXPECT_TRUE(status->is_shown("empty"));
        EXPECT_EQ(place("empty"), "in");
        EXPECT_EQ(status->empty_view_controller->empty_label->text_layer->string().value_or(""), title);
    }
    // A folder that is neither Trash nor Spam takes the bar away again, which also shows that the
    // bar does not linger from the folder before.
    shown = folder(sent);
    status->update_empty_bar();
    EXPECT_FALSE(status->is_shown("empty"));
    EXPECT_EQ(place("empty"), "out");

    auto label = [&] { return status->sending_view_controller->empty_label->text_layer->string().value_or(""); };
    std::shared_ptr<CVTActionShadow> last, earlier;
    // A subject keeps its first 15 characters and gets "..." only when it is longer: 15 characters
    // stay whole, 16 lose the last one, and 19 are cut to "Twenty characte".
    for (auto [subject, expected] : {std::pair{"Twenty characters!!", "Twenty characte... 42%"},
                                     {"Fifteen chars!!", "Fifteen chars!! 42%"},
                                     {"Sixteen chars!!!", "Sixteen chars!!... 42%"}}) {
        auto shadow = send_of(subject);
        // After the loop, last is the third send and earlier the second; the notification checks
        // below need two different sends.
        earlier = last;
        last = shadow;
        status->show_sending_banner(true, shadow);
        EXPECT_TRUE(status->is_shown("sending"));
        // 424 of 1000 is 42.4 percent, shown as 42%. The label is waited for, as it need not
        // change within the call.
        shadow->upload_progress_block(nullptr, 424, 1000);
        ASSERT_TRUE(main_queue::spin_until([&] { return label() == expected; }, 60s)) << label();
    }
    // Cancel takes the banner away.
    status->sending_view_controller->cancel_clicked();
    EXPECT_FALSE(status->is_shown("sending"));

    // A send's notifications carry its action, which the banner's cancel reaches.
    auto& center = ObjectNotifications<CVTActionShadow>::default_center();
    // The banner was just cancelled, so it can only come back through this notification.
    center.post("START_SEND_DELAY_MAIL_NOTY", last);
    ASSERT_TRUE(main_queue::spin_until([&] { return status->is_shown("sending"); }, 60s));
    EXPECT_EQ(status->sending_view_controller->action_shadow, last);
    // The end of another send leaves this one's banner where it is.
    center.post("END_SENDING_MAIL_NOTY", earlier);
    // The condition is never true, so this runs the main loop for the full 200 ms. That gives the
    // other send's end time to arrive before the banner is checked; an immediate check would pass
    // without proving anything.
    main_queue::spin_until([] { return false; }, 200ms);
    EXPECT_TRUE(status->is_shown("sending"));
    EXPECT_EQ(status->sending_view_controller->action_shadow, last);
    center.post("END_SENDING_MAIL_NOTY", last);
    ASSERT_TRUE(main_queue::spin_until([&] { return !status->is_shown("sending"); }, 60s));
}

// Once Gmail was asked to send, the banner says the send can no longer be cancelled and its Cancel stops
// nothing; a send that refuses a click made before the banner heard of it turns the banner the same way.
TEST_F(ListStatus, TheSendingBannerSaysWhenASendCanNoLongerBeCancelled) {
    // Takes both ways to the same wording: first the send announces that Gmail was asked, then a
    // click is refused by the send's operation with no such announcement.
    auto& center = ObjectNotifications<CVTActionShadow>::default_center();
    auto label = [&] { return status->sending_view_controller->empty_label->text_layer->string().value_or(""); };
    auto button = [&] {
        return status->sending_view_controller->empty_btn->get_label()->text_layer->string().value_or("");
    };
    const std::string refused = "Sending, can no longer be cancelled";

    auto asked = send_of("Asked of Gmail");
    center.post("START_SEND_DELAY_MAIL_NOTY", asked);
    // Waiting for the subject as well as the banner makes sure that it is this send's banner.
    ASSERT_TRUE(main_queue::spin_until([&] { return status->is_shown("sending") && label() == "Asked of Gmail"; }, 60s));
    EXPECT_EQ(button(), "Cancel");
    center.post("SEND_ASKED_MAIL_NOTY", asked);
    ASSERT_TRUE(main_queue::spin_until([&] { return label() == refused; }, 60s)) << label();
    EXPECT_EQ(button(), "Sending...");
    // Unlike the cancel of a send still waiting, this click must leave the banner up; only the end
    // of the send takes it away.
    status->sending_view_controller->cancel_clicked();
    EXPECT_TRUE(status->is_shown("sending"));
    center.post("END_SENDING_MAIL_NOTY", asked);
    ASSERT_TRUE(main_queue::spin_until([&] { return !status->is_shown("sending"); }, 60s));

    // The click reaches a send that no longer takes a cancel.
    auto racing = send_of("Racing");
    auto refusing = make_op<CVTBaseOperation>();
    // An operation with this flag set refuses the cancel. The banner reaches it through
    // related_operation, which is therefore set before the send is announced.
    refusing->ensure_execution = true;
    racing->related_operation = refusing;
    center.post("START_SEND_DELAY_MAIL_NOTY", racing);
    ASSERT_TRUE(main_queue::spin_until([&] { return status->is_shown("sending") && label() == "Racing"; }, 60s)) << label();
    // No SEND_ASKED_MAIL_NOTY was posted for this send, so the banner still offers Cancel when the
    // click comes.
    EXPECT_EQ(button(), "Cancel");
    status->sending_view_controller->cancel_clicked();
    EXPECT_TRUE(status->is_shown("sending"));
    // The refusal alone has to change the wording, and the main loop runs until it does.
    ASSERT_TRUE(main_queue::spin_until([&] { return label() == refused; }, 60s)) << label();
    center.post("END_SENDING_MAIL_NOTY", racing);
    ASSERT_TRUE(main_queue::spin_until([&] { return !status->is_shown("sending"); }, 60s));
}

}  // namespace vantor
