#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "CVTQueryServiceConnGmailOperation.h"
#include "Store/Enumerations/RecordEnumerations.h"

namespace vantor {

// The responseStatus Google Calendar knows for an answer: "none", "accepted", "declined", "tentative".
std::string calendar_response_status(calendar_action action);

// The event with the answer set on the attendee whose address (lower-cased) equals reference_mail; the event
// as it was when no attendee matches. Attendees without an address are never changed.
nlohmann::json event_with_answer(nlohmann::json event, const std::string& reference_mail, calendar_action action);

// The events of a calendar ("primary" when none is given) with the invitation's iCalendar UID, at most 10.
class CVTCalendarGetEventsGmailOperation : public CVTQueryServiceConnGmailOperation<nlohmann::json> {
public:
    std::optional<std::string> event_uid;
    std::optional<std::string> calendar_id;

    vantor::query_service_mode query_service_mode() const override;
    GoogleQuery build_query() override;
};

// Sets the user's answer on the first of the events (given, or the previous operation's result) and patches
// it with notifications on; finishes with the patched event.
class CVTCalendarModifyEventsGmailOperation : public CVTQueryServiceConnGmailOperation<nlohmann::json> {
public:
    std::optional<nlohmann::json> events;
    std::optional<std::string> calendar_id;
    std::optional<std::string> reference_mail;
    calendar_action cal_action = calendar_action::accept;

    vantor::query_service_mode query_service_mode() const override;
    GoogleQuery build_query() override;
};

}  // namespace vantor
