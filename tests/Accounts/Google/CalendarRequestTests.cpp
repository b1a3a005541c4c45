// Answering an invitation: the event found by its iCalendar UID, the user's attendee answer set, the patch.
#include <gtest/gtest.h>

#include "Accounts/Google/CVTCalendarGmailOperations.h"
#include "GoogleAccountFixture.h"

namespace vantor {
namespace {

using test::GooglePeer;

// Puts real invitations on the test server and answers them through the look-up and patch
// operations, so the checks can read the attendee's state from the server itself.
class CalendarRequestTest : public test::GoogleAccountFixture {
protected:
    // An invitation to the account in a message, which the server turns into a Calendar event.
    std::string invite() {
        // The counter gives each call a new UID, such as "event-1-..." and then "event-2-...".
        // Tests that loop over cases thus start each one with an unanswered event.
        std::string uid = "event-" + std::to_string(++serial_) + "-" + account_->zguid + "@example.org";
        testpeer::NewMessage message;
        message.rfc822 =
            "From: Erin <erin@example.org>\r\nTo: alice@vantor.test\r\nSubject: Invitation\r\nMessage-ID: <" + uid +
            ">\r\nMIME-Version: 1.0\r\nContent-Type: text/calendar; charset=utf-8; method=REQUEST\r\n\r\n"
            "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nUID:" + uid +
            "\r\nSUMMARY:Review\r\nDTSTART:20240110T100000Z\r\nDTEND:20240110T110000Z\r\n"
            "ORGANIZER;CN=Erin:mailto:erin@example.org\r\n"
            "ATTENDEE;CN=Alice;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:alice@vantor.test\r\n"
            "ATTENDEE;CN=Erin;PARTSTAT=ACCEPTED:mailto:erin@example.org\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        peer().server.add_message(GooglePeer::account, message);
        return uid;
    }

    // Without a second argument this reads the account's own answer; passing another address shows
    // whether that attendee was left alone.
    std::optional<std::string> answer(const std::string& uid, const std::string& attendee = GooglePeer::account) {
        return peer().server.attendee_response(GooglePeer::account, uid, attendee);
    }

    // The look-up and the patch chained as the calendar action runs them.
    std::pair<std::shared_ptr<CVTCalendarGetEventsGmailOperation>, std::shared_ptr<CVTCalendarModifyEventsGmailOperation>>
    reply(std::optional<std::string> uid, calendar_action action, std::vector<std::string> own_mails) {
        auto get = make_op<CVTCalendarGetEventsGmailOperation>();
        get->account_shadow = account_;
        get->event_uid = std::move(uid);
        auto modify = make_op<CVTCalendarModifyEventsGmailOperation>();
        modify->account_shadow = account_;
        modify->own_mails = std::move(own_mails);
        modify->cal_action = action;
        // The look-up's result becomes the events of the patch operation. It must be connected
        // before the chain starts, because the patch is built from those events.
        feed(get, modify, &CVTCalendarModifyEventsGmailOperation::events);
        OperationQueue queue("calendar", 1);
        std::promise<void> done;
        CVTBaseOperation::chain(queue, {get, modify}, [&](const auto&) { done.set_value(); });
        // The queue and the promise are locals used by the running chain, so both operations must
        // have ended before this function returns them.
        done.get_future().wait();
        return {get, modify};
    }

    int serial_ = 0;
};

TEST_F(CalendarRequestTest, AnswerIsSetOnTheUsersAttendeeOnly) {
    struct Case {
        calendar_action action;
        const char* status;
    } cases[] = {{calendar_action::accept, "accepted"}, {calendar_action::deny, "declined"},
                 {calendar_action::maybe, "tentative"}, {calendar_action::none, "none"}};
    // Each round invites afresh, so an answer cannot be left over from the previous case. The
    // action none is also sent, as the literal status "none".
    for (const auto& c : cases) {
        std::string uid = invite();
        auto [get, modify] = reply(uid, c.action, {GooglePeer::account});
        ASSERT_FALSE(get->error()) << get->error()->text();
        ASSERT_FALSE(modify->error()) << modify->error()->text();
        EXPECT_EQ(answer(uid), c.status);
        // Erin was invited as ACCEPTED; still reading "accepted" after a deny shows that her entry
        // was not overwritten with the user's answer.
        EXPECT_EQ(answer(uid, "erin@example.org"), "accepted");
        ASSERT_TRUE(modify->typed_result());
        EXPECT_EQ(modify->typed_result()->at("iCalUID"), uid);
    }
    // Both went to the Calendar service, on the main calendar, with notifications on.
    auto requests = peer().server.requests();
    // The list holds the requests of all four rounds, so the front is the first round's look-up
    // and the back is the last round's patch.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().path, "/calendar/v3/calendars/primary/events");
    EXPECT_EQ(requests.front().param("maxResults"), "10");
    EXPECT_EQ(requests.back().method, "PATCH");
    EXPECT_EQ(requests.back().param("sendNotifications"), "true");
}

TEST_F(CalendarRequestTest, TheUserIsFoundByAnyOfTheAccountsAddressesWithoutCase) {
    struct Case {
        // The account's main address. It goes first in the list of own addresses, followed by the
        // aliases; an empty one must not match an attendee.
        std::string reference;
        std::vector<std::string> aliases;
        bool answered;
    } cases[] = {
        {"Alice@Vantor.test", {}, true},
        {"work@vantor.test", {"ALICE@vantor.TEST"}, true},  // invited under an alias
        {"work@vantor.test", {"other@vantor.test"}, false},
        {"", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        // Earlier cases do send a PATCH, so the list is emptied for the zero count below to speak
        // about this case alone.
        peer().server.clear_requests();
        std::string uid = invite();
        std::vector<std::string> own{c.reference};
        own.insert(own.end(), c.aliases.begin(), c.aliases.end());
        auto [get, modify] = reply(uid, calendar_action::accept, own);
        ASSERT_FALSE(get->error());
        if (c.answered) {
            ASSERT_FALSE(modify->error()) << modify->error()->text();
            EXPECT_EQ(answer(uid), "accepted");
        } else {
            // Patching the event unchanged would record an answer that was never given.
            ASSERT_TRUE(modify->error());
            EXPECT_TRUE(modify->error()->is(gmail_error::missing_calendar_event));
            EXPECT_EQ(peer().count("PATCH", "/calendar/v3/calendars/primary/events/"), 0);
            EXPECT_EQ(answer(uid), "needsAction");
        }
    }
}

TEST_F(CalendarRequestTest, MissingUidOrEventStopsBeforeThePatch) {
    // Without a UID the look-up itself fails, and that failure cancels the patch step behind it
    // before anything is sent.
    auto [no_uid_get, no_uid_modify] = reply(std::nullopt, calendar_action::accept, {GooglePeer::account});
    ASSERT_TRUE(no_uid_get->error());
    EXPECT_TRUE(no_uid_get->error()->is(gmail_error::invalid_calendar_event_uid));
    EXPECT_TRUE(no_uid_modify->is_cancelled());
    EXPECT_TRUE(peer().server.requests().empty());

    // An unknown UID is not an error for the look-up, which ends normally without a matching
    // event. The patch step does run here and reports the missing event itself.
    auto [get, modify] = reply("no-such-event@example.org", calendar_action::accept, {GooglePeer::account});
    ASSERT_FALSE(get->error());
    ASSERT_TRUE(modify->error());
    EXPECT_TRUE(modify->error()->is(gmail_error::missing_calendar_event));
    EXPECT_EQ(peer().count("PATCH", "/calendar/"), 0);
}

// Calls build_query directly on a hand-made event list, so it needs neither the server, the store
// nor an account.
TEST(CalendarPatchTest, OnlyTheFirstEventIsPatchedAndAttendeesWithoutAddressStayAsTheyAre) {
    auto op = make_op<CVTCalendarModifyEventsGmailOperation>();
    op->calendar_id = "team@group.calendar.google.com";
    op->own_mails = {"ann@example.com"};
    op->cal_action = calendar_action::deny;
    // The first event mixes an attendee without an address, the user in different letter case, and
    // a stranger. The second event also lists the user, so patching the wrong one would be
    // noticed.
    op->events = nlohmann::json::parse(R"({"items":[
        {"id":"e1","attendees":[{"displayName":"Room"},{"email":"ANN@example.com","responseStatus":"needsAction"},
                                {"email":"bob@example.com","responseStatus":"needsAction"}]},
        {"id":"e2","attendees":[{"email":"ann@example.com"}]}]})");
    // std::get throws if build_query returned another alternative, which would fail the test here.
    auto query = std::get<GoogleRequest>(op->build_query());
    EXPECT_EQ(query.method, "PATCH");
    // The calendar id is one path segment, so its "@" is written as "%40"; the event id comes from
    // the first item.
    EXPECT_EQ(query.path, "/calendars/team%40group.calendar.google.com/events/e1");
    const auto& attendees = (*query.json_body)["attendees"];
    // The attendee without an address gains no status, the user's changes to "declined", and Bob's
    // stays "needsAction".
    EXPECT_FALSE(attendees[0].contains("responseStatus"));
    EXPECT_EQ(attendees[1]["responseStatus"], "declined");
    EXPECT_EQ(attendees[2]["responseStatus"], "needsAction");

    // Three ways to have no usable event: an empty list, no list at all, and an event without the
    // id needed for the path. They all end in the same error.
    for (const char* events : {R"({"items":[]})", R"({"kind":"calendar#events"})", R"({"items":[{"summary":"no id"}]})"}) {
        op->events = nlohmann::json::parse(events);
        try {
            op->build_query();
            ADD_FAILURE() << events;
        } catch (const CVTError& error) {
            EXPECT_TRUE(error.is(gmail_error::missing_calendar_event)) << events;
        }
    }
}

}  // namespace
}  // namespace vantor
