#pragma once
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CVTQueryServiceConnGmailOperation.h"
#include "Store/Enumerations/RecordEnumerations.h"

namespace vantor {

// The responseStatus Google Calendar knows for an answer: "none", "accepted", "declined", "tentative".
std::string calendar_response_status(calendar_action action);

// The event with the answer set on the attendees that are the user: whose address equals one of own_mails,
// compared without case. Nothing when no attendee is the user. Attendees without an address never match.
std::optional<nlohmann::json> event_with_answer(nlohmann::json event, const std::vector<std::string>& own_mails,
                                                calendar_action action);

// The events of a calendar ("primary" when none is given) with the invitation's iCalendar UID, at most 10.
class CVTCalendarGetEventsGmailOperation : public CVTQueryServiceConnGmailOperation<nlohmann::json> {
public:
    std::optional<std::string> event_uid;
    std::optional<std::string> calendar_id;

    vantor::query_service_mode query_service_mode() const override;
    GoogleQuery build_query() override;
};

// Sets the user's answer on the first of the events (given, or fed by the listing of events) and patches
// it with notifications on; finishes with the patched event. The user is the attendee with the account's
// address or one of its aliases; an event without such an attendee fails with missing_calendar_event and is
// not patched, so the answer is never recorded for an invitation that was not answered.
class CVTCalendarModifyEventsGmailOperation : public CVTQueryServiceConnGmailOperation<nlohmann::json> {
public:
    std::optional<nlohmann::json> events;
    std::optional<std::string> calendar_id;
    // The account's address first, then its aliases.
    std::vector<std::string> own_mails;
    calendar_action cal_action = calendar_action::accept;

    vantor::query_service_mode query_service_mode() const override;
    GoogleQuery build_query() override;
};

}  // namespace vantor
