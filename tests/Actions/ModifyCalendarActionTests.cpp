// Answering an invitation as a stored action: the look-up and patch against the Gmail test server, then the
// closing step that records the outcome on the action and, after a successful patch, the answer on the
// attachment.
#include <gtest/gtest.h>

#include "Actions/Calendar/CVTActionModifyCalendarOperation.h"
#include "GoogleAccountFixture.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTAlias.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"

namespace vantor {
namespace {

using test::GooglePeer;

// No test here sends this answer, so an attachment that still holds it was left alone, and one
// with another value was rewritten by the run.
constexpr std::int16_t kEarlierAnswer = static_cast<std::int16_t>(calendar_action::deny);

// The tests store an invitation, run the operation on its snapshot and compare what the server,
// the attachment and the action then hold. The members describe only the latest invitation, so
// checks on one must come before the next is stored.
class ModifyCalendarActionTest : public test::GoogleAccountFixture {
protected:
    // An invitation on the server and, in the store, its message, its attachment (answered "deny" earlier) and
    // an action that answers it.
    std::shared_ptr<CVTActionShadow> stored_invitation(std::optional<calendar_action> answer,
                                                       std::optional<std::string> uid = std::nullopt,
                                                       const std::string& attendee = GooglePeer::account) {
        // The counter gives a second invitation in the same test its own event: the first uid
        // starts with "action-1-", the next with "action-2-".
        uid_ = "action-" + std::to_string(++serial_) + "-" + account_->zguid + "@example.org";
        testpeer::NewMessage message;
        message.rfc822 =
            "From: Erin <erin@example.org>\r\nTo: alice@vantor.test\r\nSubject: Invitation\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/calendar; method=REQUEST\r\n\r\nBEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:" + uid_ +
            "\r\nDTSTART:20240110T100000Z\r\nDTEND:20240110T110000Z\r\nORGANIZER:mailto:erin@example.org\r\n"
            "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:" + attendee + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        peer().server.add_message(GooglePeer::account, message);
        // The tests' request counts start here. The alias test relies on it: its second invitation
        // expects no PATCH although the first one caused one.
        peer().server.clear_requests();

        return store_->perform_and_wait([&](os::Transaction& t) {
            auto account = t.fetch_existing<CVTAccount>(account_->account);
            if (account->aliases().empty()) {
                auto alias = t.create<CVTAlias>();
                alias->set_alias(1);
                alias->set_mail("Team@Vantor.test");
                alias->set_account(account);
            }
            auto thread = t.create<CVTThread>();
            thread->set_gmailThreadId("1a2b" + std::to_string(serial_));
            thread->set_account(account);
            auto mail = t.create<CVTMessage>();
            mail->set_gmailMessageId("1a2b" + std::to_string(serial_));
            mail->set_account(account);
            mail->set_thread(thread);
            auto attachment = t.create<CVTAttachment>();
            attachment->set_name("invite.ics");
            attachment->set_gmailAttachmentId("att-" + std::to_string(serial_));
            attachment->set_message(mail);
            attachment->set_event_invite(kEarlierAnswer);
            auto action = t.create<CVTAction>();
            action->set_action_account(account);
            action->set_action_attachment(attachment);
            action->set_action_is_retryable(1);
            action->set_attachment_calendar_action(static_cast<std::int16_t>(answer.value_or(calendar_action::none)));
            // A uid passed in goes to the action alone. The server's event keeps uid_, which makes
            // the look-up for the passed one find nothing.
            action->set_attachment_calendar_event_uid(uid.value_or(uid_));
            thread_ = thread->object_id();
            attachment_ = attachment->object_id();
            auto shadow = std::make_shared<CVTActionShadow>(*action);
            // The stored field holds a number and falls back to none, while the snapshot can lack
            // an answer altogether. Emptying it here is what produces the missing answer the
            // operation reports.
            if (!answer) shadow->act_cal_action.reset();
            return shadow;
        });
    }

    // A null snapshot is passed on as it is, for the case of an operation without an action.
    std::shared_ptr<CVTActionModifyCalendarOperation> run_action(const std::shared_ptr<CVTActionShadow>& shadow) {
        auto op = make_op<CVTActionModifyCalendarOperation>();
        op->action_shadow = shadow;
        run({op});
        return op;
    }

    // Needs the attachment of the latest invitation to exist, so the test that removes it checks
    // the action instead.
    std::int16_t event_invite() {
        return store_->perform_and_wait([&](os::Transaction& t) { return t.fetch_existing<CVTAttachment>(attachment_)->event_invite(); });
    }

    // The run state and error text the closing step wrote.
    std::pair<std::int16_t, std::optional<std::string>> action_outcome(const CVTActionShadow& shadow) {
        return store_->perform_and_wait([&](os::Transaction& t) {
            auto action = t.fetch_existing<CVTAction>(shadow.action);
            return std::make_pair(action->action_run_state(), action->action_error());
        });
    }

    // Looks the event up by uid_, not by the uid on the action, so it still reports the real
    // invitation when the action names an unknown event.
    std::optional<std::string> server_answer(const std::string& attendee = GooglePeer::account) {
        return peer().server.attendee_response(GooglePeer::account, uid_, attendee);
    }

    int serial_ = 0;
    std::string uid_;
    os::ObjectID thread_;
    os::ObjectID attachment_;
};

TEST_F(ModifyCalendarActionTest, AcceptedInvitationIsAnsweredOnTheServerAndKeptOnTheAttachment) {
    auto shadow = stored_invitation(calendar_action::accept);
    // Taken before the run, so the check at the end can tell a change date written by this run
    // from an older one.
    auto before = std::chrono::system_clock::now();
    auto op = run_action(shadow);

    ASSERT_FALSE(op->error()) << op->error()->text();
    auto result = op->typed_result();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->success);
    EXPECT_EQ(result->action_shadow, shadow);
    EXPECT_EQ(server_answer(), "accepted");
    EXPECT_EQ(peer().count("PATCH", "/calendar/v3/calendars/primary/events/"), 1);

    EXPECT_EQ(event_invite(), static_cast<std::int16_t>(calendar_action::accept));
    EXPECT_EQ(action_outcome(*shadow).first, static_cast<std::int16_t>(cvt_action_run_state::done));
    store_->perform_and_wait([&](os::Transaction& t) {
        EXPECT_GE(t.fetch_existing<CVTThread>(thread_)->last_change_date().value_or(os::Date{}), before);
    });
}

TEST_F(ModifyCalendarActionTest, UnknownEventIsNotPatchedAndTheFailureIsRecordedOnTheAction) {
    auto shadow = stored_invitation(calendar_action::accept, "no-such-event@example.org");
    auto op = run_action(shadow);

    ASSERT_TRUE(op->error());
    EXPECT_TRUE(op->error()->is(gmail_error::missing_calendar_event));
    // The run stops at the look-up: no PATCH goes out, and the real event on the server stays
    // unanswered.
    EXPECT_EQ(peer().count("PATCH", "/calendar/"), 0);
    EXPECT_EQ(server_answer(), "needsAction");
    EXPECT_EQ(event_invite(), kEarlierAnswer);
    auto [state, text] = action_outcome(*shadow);
    EXPECT_EQ(state, static_cast<std::int16_t>(cvt_action_run_state::failed));
    EXPECT_EQ(text, CVTError(gmail_error::missing_calendar_event).localized_description());
}

TEST_F(ModifyCalendarActionTest, AnInvitationToAnAliasIsAnsweredAndOneToNoneOfTheAddressesFails) {
    // The account's own address is not among the attendees here; only the alias can match. The
    // client's maybe is "tentative" on the server.
    auto to_alias = stored_invitation(calendar_action::maybe, std::nullopt, "team@vantor.test");
    auto answered = run_action(to_alias);
    ASSERT_FALSE(answered->error()) << answered->error()->text();
    EXPECT_EQ(server_answer("team@vantor.test"), "tentative");
    EXPECT_EQ(event_invite(), static_cast<std::int16_t>(calendar_action::maybe));

    // Not the user's invitation: nothing patched, nothing recorded as answered.
    auto to_someone_else = stored_invitation(calendar_action::accept, std::nullopt, "zoe@example.org");
    auto op = run_action(to_someone_else);
    ASSERT_TRUE(op->error());
    // An event that exists but does not list the user gives the same error as one that cannot be
    // found.
    EXPECT_TRUE(op->error()->is(gmail_error::missing_calendar_event));
    EXPECT_EQ(peer().count("PATCH", "/calendar/"), 0);
    EXPECT_EQ(server_answer("zoe@example.org"), "needsAction");
    EXPECT_EQ(event_invite(), kEarlierAnswer);
    EXPECT_EQ(action_outcome(*to_someone_else).first, static_cast<std::int16_t>(cvt_action_run_state::failed));
}

TEST_F(ModifyCalendarActionTest, FailingPatchLeavesTheStoredAnswerButTheClosingStepStillRecordsTheFailure) {
    auto shadow = stored_invitation(calendar_action::accept);
    testpeer::Fault down;
    // Prefix and method together confine the fault to the patch. The look-up of the event still
    // succeeds, so the run gets as far as sending the answer.
    down.path_prefix = "/calendar/v3/calendars/primary/events/";
    down.method = "PATCH";
    down.status = 500;
    down.retry_after_seconds = 0;  // retried at once until the tries are used up
    peer().server.inject_fault(down);
    auto op = run_action(shadow);

    ASSERT_TRUE(op->error());
    EXPECT_EQ(ns_error_code(*op->error()), 500);
    // More than one PATCH proves that the 500 was retried; the exact number of tries is left open.
    EXPECT_GT(peer().count("PATCH", "/calendar/"), 1);
    EXPECT_EQ(server_answer(), "needsAction");
    EXPECT_EQ(event_invite(), kEarlierAnswer);
    auto [state, text] = action_outcome(*shadow);
    EXPECT_EQ(state, static_cast<std::int16_t>(cvt_action_run_state::failed));
    EXPECT_EQ(text, op->error()->localized_description());
}

TEST_F(ModifyCalendarActionTest, ActionWithoutAnswerOrSnapshotSendsNothing) {
    auto shadow = stored_invitation(std::nullopt);
    auto no_answer = run_action(shadow);
    ASSERT_TRUE(no_answer->error());
    EXPECT_TRUE(no_answer->error()->is(gmail_error::missing_calendar_event_action));

    auto no_snapshot = run_action(nullptr);
    ASSERT_TRUE(no_snapshot->error());
    EXPECT_TRUE(no_snapshot->error()->is(action_error::missing_action));

    // Covers both runs, because the log was last cleared when the invitation was stored. Not even
    // the look-up is sent.
    EXPECT_TRUE(peer().server.requests().empty());
    EXPECT_EQ(event_invite(), kEarlierAnswer);
}

TEST_F(ModifyCalendarActionTest, AttachmentGoneBeforeTheAnswerIsRecordedFailsTheAction) {
    auto shadow = stored_invitation(calendar_action::maybe);
    // Removed after the snapshot was made and before the run, so the patch can still succeed and
    // only the closing step misses the attachment.
    store_->perform_and_wait([&](os::Transaction& t) { t.remove(t.fetch_existing<CVTAttachment>(attachment_)); });
    auto op = run_action(shadow);

    // The server has the answer; the action says the local part failed.
    EXPECT_EQ(server_answer(), "tentative");
    // A failure of the closing step alone is reported in the result, with success false and a list
    // of errors, whereas a failed look-up or patch sets the operation's own error.
    ASSERT_FALSE(op->error());
    auto result = op->typed_result();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->success);
    ASSERT_TRUE(result->errors && !result->errors->empty());
    EXPECT_TRUE(result->errors->front().is(data_error::missing_attachment));
    EXPECT_EQ(action_outcome(*shadow).first, static_cast<std::int16_t>(cvt_action_run_state::failed));
}

}  // namespace
}  // namespace vantor
