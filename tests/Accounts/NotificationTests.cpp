/*
 * Follows notifications in both directions: from a new message to the desktop, and from a click or
 * a remote push back into the application. New-message notices are delivered through the main
 * queue after posting, so the tests run that queue until the recording sink holds the expected
 * number. Clicks and pushes are checked directly after the call, through hooks that note which
 * message to open, which operation to queue or which account to refresh.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "Accounts/Notifications/CVTNotificationCenterUtility.h"
#include "Accounts/Notifications/CVTRemoteNotifications.h"
#include "Accounts/Notifications/NotificationSink.h"
#include "Store/Enumerations/AccountConditions.h"
#include "Accounts/Services/CVTAccountsHooks.h"
#include "AccountsTestEnvironment.h"
#include "Core/Config/CVTConfig.h"
#include "Core/Singletons/CVTPreferenceData.h"
#include "Platform/Foundation/MainQueue.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTMessage.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

// Keeps what would be shown or withdrawn, so the tests need no desktop session to look at it.
class RecordingSink : public NotificationSink {
public:
    void deliver(const DesktopNotification& notification) override { delivered.push_back(notification); }
    void withdraw(const std::string& id) override { withdrawn.push_back(id); }
    std::vector<DesktopNotification> delivered;
    std::vector<std::string> withdrawn;
};

class NotificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        sink = std::make_shared<RecordingSink>();
        services->hooks<NotificationSinkHooks>().object = sink;
        services->hooks<CVTAccountsHooks>().show_select_message = [this](const CVTShowMessageRequest& request) {
            shown.push_back(request);
        };
    }
    // Limits the hooks set in SetUp to this test; a test that builds its own environment has to
    // install the sink there again.
    ScopedServices services;
    std::shared_ptr<RecordingSink> sink;
    std::vector<CVTShowMessageRequest> shown;
};

// Subject and snippet are joined by one space and the result is trimmed: "\tPlan " without a
// snippet becomes "Plan", and a missing subject leaves no space in front.
TEST_F(NotificationTest, InformativeTextIsSubjectAndSnippetTrimmed) {
    struct Case {
        std::optional<std::string> subject;
        std::optional<std::string> snippet;
        std::string text;
    };
    const Case cases[] = {
        {"Lunch", "Shall we meet at noon?", "Lunch Shall we meet at noon?"},
        {std::nullopt, "Only a snippet", "Only a snippet"},
        {"\tPlan ", std::nullopt, "Plan"},
        {std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto notice = CVTNewMessageNotice::make("Bob", c.subject, c.snippet, std::nullopt);
        EXPECT_EQ(notice.informative_text, c.text);
        // A notice made without an identifier holds an empty string here.
        EXPECT_EQ(notice.message_zguid, "");
    }
}

// The title is the sender's full name, trimmed, or the mail address when there is no name. Both
// p_add and p_remove lead to a notification, while p_none leads to none, whatever the sender's
// name is.
TEST_F(NotificationTest, NewMessagesAreReadInTheirTransactionAndAnnouncedUnlessTheAccountIsSilent) {
    test::AccountsTestEnvironment env;  // its own services: the recording sink goes into them
    env.services->hooks<NotificationSinkHooks>().object = sink;
    sink->delivered.clear();
    struct Case {
        push_condition push;
        std::optional<std::string> full_name;
        std::optional<std::string> sender;
        std::string title;
    };
    const Case cases[] = {
        {push_condition::p_add, " Bob Builder ", "bob@vantor.test", "Bob Builder"},
        {push_condition::p_remove, std::nullopt, "bob@vantor.test", "bob@vantor.test"},
        {push_condition::p_none, "Nobody", "x@vantor.test", ""},
    };
    for (const auto& c : cases) {
        auto account = env.account("ann@vantor.test");
        // Carries the notice out of the transaction; it has no value when there is nothing to
        // announce.
        std::optional<CVTNewMessageNotice> notice;
        env.write([&](os::Transaction& t) {
            auto a = t.fetch_existing<CVTAccount>(account);
            a->set_pushState(raw_value(c.push));
            auto from = t.create<CVTAddress>();
            from->set_fullName(c.full_name);
            from->set_mail(c.sender);
            auto message = t.create<CVTMessage>();
            message->set_account(a);
            message->set_from(from);
            message->set_subject("Lunch");
            message->set_snippet("at noon?");
            notice = CVTNotificationCenterUtility::new_message_notice(*message);
        });
        // Posted only once the message is stored, as the message creation does.
        if (notice) CVTNotificationCenterUtility::post_new_message(std::move(*notice));
    }
    main_queue::spin_until([&] { return sink->delivered.size() >= 2; }, 2s);
    // The wait above stops as soon as two notifications are there. Running the queue for another
    // 50 ms gives a wrong third one time to arrive before the count is checked.
    main_queue::spin_until([] { return false; }, std::chrono::milliseconds(50));
    ASSERT_EQ(sink->delivered.size(), 2u);  // p_none posts nothing
    EXPECT_EQ(sink->delivered[0].title, "Bob Builder");
    EXPECT_EQ(sink->delivered[1].title, "bob@vantor.test");
    EXPECT_EQ(sink->delivered[0].body, "Lunch at noon?");
    // The identifier is generated, so only its length is compared: 36 characters, as in a UUID
    // written with hyphens.
    EXPECT_EQ(sink->delivered[0].user_info.at("message").size(), 36u);  // the message's zguid
}

TEST_F(NotificationTest, EachNewMessageIsOneNotificationAndOneMark) {
    std::vector<std::optional<std::string>> badges;
    CVTNotificationCenterUtility::set_on_badge_changed(
        [&](const std::optional<std::string>& b) { badges.push_back(b); });
    CVTNotificationCenterUtility::set_notification_icon("org.vantor.MailVantor");
    CVTNotificationCenterUtility::post_new_message(CVTNewMessageNotice::make("Bob", "Hi", "there", "Z-1"));
    CVTNotificationCenterUtility::post_new_message(CVTNewMessageNotice::make("Ann", "Re: Hi", "", "Z-2"));
    ASSERT_TRUE(main_queue::spin_until([&] { return sink->delivered.size() == 2; }, 2s));
    // Emptied only after both notifications have arrived, so that the icon does not carry over
    // into later tests.
    CVTNotificationCenterUtility::set_notification_icon("");
    EXPECT_EQ(sink->delivered[0].icon, "org.vantor.MailVantor");  // the application's icon
    EXPECT_EQ(sink->delivered[0].title, "Bob");
    EXPECT_EQ(sink->delivered[0].body, "Hi there");
    EXPECT_EQ(sink->delivered[0].user_info, (std::map<std::string, std::string>{{"message", "Z-1"}}));
    EXPECT_NE(sink->delivered[0].id, sink->delivered[1].id);
    // The badge is a mark and not a counter: two messages still give a single dot.
    EXPECT_EQ(CVTNotificationCenterUtility::badge_label(), ".");

    CVTNotificationCenterUtility::clear_dock_badge();
    // Clearing also takes effect through the main queue, so the label is polled before the
    // callback's last value is read.
    ASSERT_TRUE(main_queue::spin_until([&] { return !CVTNotificationCenterUtility::badge_label(); }, 2s));
    EXPECT_EQ(badges.back(), std::nullopt);
    // The callback writes to the local badges vector, so it has to be removed before that vector
    // goes out of scope.
    CVTNotificationCenterUtility::set_on_badge_changed(nullptr);
}

// The type counts as well as the value: the integer 0 silences new mail, while the text "0" does
// not, and a missing setting leaves the sound on.
TEST_F(NotificationTest, OnlyTheSoundSettingAtZeroSilencesNewMail) {
    struct Case {
        std::optional<PreferenceValue> setting;
        std::string sound;
    };
    const Case cases[] = {{1LL, "message-new-email"}, {0LL, ""}, {std::string("0"), "message-new-email"},
                          {std::nullopt, "message-new-email"}};
    for (const auto& c : cases) {
        if (c.setting) CVTPreferenceData::shared().set_value("pref_notification_sound", *c.setting);
        else CVTPreferenceData::shared().remove_value("pref_notification_sound");
        sink->delivered.clear();
        CVTNotificationCenterUtility::post_new_message(CVTNewMessageNotice::make("Bob", "Hi", "", "Z-1"));
        ASSERT_TRUE(main_queue::spin_until([&] { return sink->delivered.size() == 1; }, 2s));
        EXPECT_EQ(sink->delivered[0].sound, c.sound);
    }
}

// A click names its message either by "message" or by "mail" together with "tid". An empty
// "message" is still passed on, as n2 shows, whereas an empty mail or tid opens nothing.
TEST_F(NotificationTest, ClicksOpenTheMessageTheyNameAndAreWithdrawn) {
    using Info = std::map<std::string, std::string>;
    struct Case {
        Info info;
        std::optional<std::string> zguid;
        std::optional<std::string> tid;
    };
    const Case cases[] = {
        {{{"id", "n1"}, {"message", "Z-1"}}, "Z-1", std::nullopt},
        {{{"id", "n2"}, {"message", ""}}, "", std::nullopt},
        {{{"id", "n3"}, {"mail", "a@vantor.test"}, {"tid", "18c"}}, std::nullopt, "18c"},
        {{{"id", "n4"}, {"mail", ""}, {"tid", "18c"}}, std::nullopt, std::nullopt},
        {{{"id", "n5"}, {"mail", "a@vantor.test"}, {"tid", ""}}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        shown.clear();
        CVTNotificationCenterUtility::did_activate_notification(c.info);
        // Asks whether the optional holds a value, not whether its text is empty, so n2 with its
        // empty zguid still expects one request.
        bool opens = c.zguid || c.tid;
        ASSERT_EQ(shown.size(), opens ? 1u : 0u);
        if (opens) {
            EXPECT_EQ(shown[0].zguid_message, c.zguid);
            EXPECT_EQ(shown[0].gmail_message_id, c.tid);
        }
        // The notification is withdrawn in the cases that open nothing, too.
        EXPECT_EQ(sink->withdrawn.back(), c.info.at("id"));
    }
}

TEST_F(NotificationTest, RemoteNotificationsKeepTheTokenAndRefreshTheNamedAccount) {
    std::vector<std::string> queued;
    // The hook receives the operation and keeps only its type name, so no push registration is
    // actually carried out.
    services->hooks<CVTAccountsHooks>().add_push_operation = [&](CVTBaseOperation::Ptr op) {
        queued.push_back(op->type_name());
    };
    CVTRemoteNotifications::did_register_for_remote_notifications({0x0A, 0xFF}, true);
    CVTRemoteNotifications::did_fail_to_register_for_remote_notifications(CVTError(generic_error::missing_apn_token),
                                                                          false);
    // A failed registration queues the same operation as a successful one, and its false becomes
    // the stored user permission.
    EXPECT_EQ(queued, (std::vector<std::string>{"CVTPushMultipleAccountOperation", "CVTPushMultipleAccountOperation"}));
    EXPECT_FALSE(CVTConfig::shared().notification_user_permission_enabled);
    CVTRemoteNotifications::did_register_for_remote_notifications({0x0A, 0xFF}, true);
    // Each byte becomes two lower-case hex digits with the leading zero kept: 0x0A gives "0a" and
    // 0xFF gives "ff".
    EXPECT_EQ(CVTConfig::shared().apn_token, "0aff");
    EXPECT_TRUE(CVTConfig::shared().notification_user_permission_enabled);

    std::vector<std::string> refreshed;
    services->hooks<CVTAccountsHooks>().refresh_for_mail = [&](const std::string& mail, auto) { refreshed.push_back(mail); };
    CVTRemoteNotifications::did_receive_remote_notification({{"mail", "a@vantor.test"}});
    CVTRemoteNotifications::did_receive_remote_notification({{"mail", ""}});
    CVTRemoteNotifications::did_receive_remote_notification({{"other", "x"}});
    // Of the three pushes only the one with a non-empty mail leads to a refresh; an empty or
    // missing one is ignored without an error.
    EXPECT_EQ(refreshed, std::vector<std::string>{"a@vantor.test"});
    // The token and the permission live in the shared configuration, so they are cleared for the
    // tests that follow.
    CVTConfig::shared().reset();
}

}  // namespace
