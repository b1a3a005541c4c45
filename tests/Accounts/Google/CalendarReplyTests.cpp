// The whole answer to an invitation as the calendar action runs it: from the stored action to the patched
// event and the answer kept on the attachment.
#include <gtest/gtest.h>

#include "Accounts/Google/CVTCalendarReply.h"
#include "GoogleAccountFixture.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"

namespace vantor {
namespace {

using test::GooglePeer;

// Holds the identifiers that stored_invitation() leaves behind, so a test can find the thread and
// attachment again in later transactions.
class CalendarReplyTest : public test::GoogleAccountFixture {
protected:
    // An invitation on the server and, in the store, the message and attachment it came in with an action
    // that answers it.
    std::shared_ptr<CVTActionShadow> stored_invitation(std::optional<calendar_action> answer) {
        // The account's zguid makes the UID particular to this test's account. The same value goes
        // into the calendar text and the stored action, which is how the answer finds its event.
        uid_ = "reply-" + account_->zguid + "@example.org";
        testpeer::NewMessage message;
        // Alice starts as NEEDS-ACTION, so a changed response on the server can only come from the
        // reply.
        message.rfc822 =
            "From: Erin <erin@example.org>\r\nTo: alice@vantor.test\r\nSubject: Invitation\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/calendar; method=REQUEST\r\n\r\nBEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:" + uid_ +
            "\r\nDTSTART:20240110T100000Z\r\nDTEND:20240110T110000Z\r\nORGANIZER:mailto:erin@example.org\r\n"
            "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:alice@vantor.test\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        peer().server.add_message(GooglePeer::account, message);

        // Creates the linked records in one transaction and returns a shadow, which the test can
        // use after the transaction has ended.
        return store_->perform_and_wait([&](os::Transaction& t) {
            auto account = t.fetch_existing<CVTAccount>(account_->account);
            auto thread = t.create<CVTThread>();
            thread->set_gmailThreadId("1a2b");
            thread->set_account(account);
            auto mail = t.create<CVTMessage>();
            mail->set_gmailMessageId("1a2b");
            mail->set_account(account);
            mail->set_thread(thread);
            auto attachment = t.create<CVTAttachment>();
            attachment->set_name("invite.ics");
            attachment->set_gmailAttachmentId("att-1");
            attachment->set_message(mail);
            auto action = t.create<CVTAction>();
            action->set_action_account(account);
            action->set_action_attachment(attachment);
            if (answer) action->set_attachment_calendar_action(static_cast<std::int16_t>(*answer));
            action->set_attachment_calendar_event_uid(uid_);
            thread_ = thread->object_id();
            attachment_ = attachment->object_id();
            auto shadow = std::make_shared<CVTActionShadow>(*action);
            // An action without an answer carries none.
            if (!answer) shadow->act_cal_action.reset();
            return shadow;
        });
    }

    std::string uid_;
    // Object ids are kept rather than the objects, since each later transaction fetches its own
    // instance.
    os::ObjectID thread_;
    os::ObjectID attachment_;
};

TEST_F(CalendarReplyTest, AnswerReachesTheCalendarAndIsKeptOnTheAttachment) {
    auto action = stored_invitation(calendar_action::maybe);
    ASSERT_TRUE(action->act_cal_action);
    auto requests = CVTCalendarReply::requests(*action);
    ASSERT_EQ(requests.size(), 2u);
    OperationQueue queue("calendar reply", 1);
    std::promise<void> done;
    // The callback refers to the local promise, so the test has to wait on its future before
    // leaving this scope.
    CVTBaseOperation::chain(queue, requests, [&](const auto&) { done.set_value(); });
    done.get_future().wait();
    for (auto& op : requests) ASSERT_FALSE(op->error()) << op->error()->text();
    // The stored answer maybe arrives at the server as "tentative" for the account's own address.
    EXPECT_EQ(peer().server.attendee_response(GooglePeer::account, uid_, GooglePeer::account), "tentative");

    // Taken before the answer is recorded, so a change date at or after it must have been set by
    // that step.
    auto before = std::chrono::system_clock::now();
    store_->perform_and_wait(
        [&](os::Transaction& t) { CVTCalendarReply::record_answer(t, action->attachment_shadow, *action->act_cal_action); });
    store_->perform_and_wait([&](os::Transaction& t) {
        // The answer maybe is kept on the attachment as 3; reading it in a new transaction shows
        // that it was really stored.
        EXPECT_EQ(t.fetch_existing<CVTAttachment>(attachment_)->event_invite(), 3);
        // A thread without a change date falls back to a default date, which lies before the
        // measured time and fails the check.
        EXPECT_GE(t.fetch_existing<CVTThread>(thread_)->last_change_date().value_or(os::Date{}), before);
    });
}

TEST_F(CalendarReplyTest, ActionWithoutAnswerSendsNothingAndAGoneAttachmentKeepsNothing) {
    auto action = stored_invitation(std::nullopt);
    try {
        // The error is thrown while the requests are being built, so there is no operation to run
        // or cancel.
        CVTCalendarReply::requests(*action);
        FAIL() << "an action without an answer must not build requests";
    } catch (const CVTError& error) {
        EXPECT_TRUE(error.is(gmail_error::missing_calendar_event_action));
    }
    // The action's shadow still refers to the attachment after its record is gone, which is the
    // situation record_answer has to detect.
    store_->perform_and_wait([&](os::Transaction& t) { t.remove(t.fetch_existing<CVTAttachment>(attachment_)); });
    // The error is caught inside the block and handed out as a value, so it never crosses the
    // transaction call and can be checked outside.
    auto error = store_->perform_and_wait([&](os::Transaction& t) -> std::optional<CVTError> {
        try {
            CVTCalendarReply::record_answer(t, action->attachment_shadow, calendar_action::accept);
        } catch (const CVTError& thrown) {
            return thrown;
        }
        return std::nullopt;
    });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(data_error::missing_attachment));
    // Neither half of the test contacts the server: the first stops before a request exists, and
    // recording works on the store alone.
    EXPECT_TRUE(peer().server.requests().empty());
}

}  // namespace
}  // namespace vantor
