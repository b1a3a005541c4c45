/*
 * Builds the two Google Calendar queries behind an invitation answer: a search for the event by
 * UID, then a patch of the first hit. The search's reply becomes events of the second operation,
 * whose build_query checks it, has event_with_answer mark the user's entries and sends the result.
 * Each failed check throws before a query exists, so an empty listing ends in an error and not in
 * a patch.
 */
#include "CVTCalendarGmailOperations.h"

#include <algorithm>
#include <cctype>

#include "Core/Singletons/Log.h"
#include "Platform/Google/CalendarRequests.h"
#include "Platform/Foundation/AsciiCase.h"

namespace vantor {

namespace {
constexpr int kMaxEvents = 10;

}  // namespace

std::string calendar_response_status(calendar_action action) {
    switch (action) {
        case calendar_action::none: return "none";
        case calendar_action::accept: return "accepted";
        case calendar_action::deny: return "declined";
        case calendar_action::maybe: return "tentative";
    }
    // Reached only by a value outside the cases above, such as one cast from a number.
    return "none";
}

// Works on its own copy of the event. Own addresses are lower-cased once and empty ones dropped.
// The search goes on after a hit: an event that lists both the account and its alias gets, for
// maybe, "tentative" on both entries.
std::optional<nlohmann::json> event_with_answer(nlohmann::json event, const std::vector<std::string>& own_mails,
                                                calendar_action action) {
    std::vector<std::string> own;
    for (const auto& mail : own_mails) {
        if (!mail.empty()) own.push_back(ascii_lower(mail));
    }
    auto attendees = event.find("attendees");
    if (attendees == event.end() || !attendees->is_array() || own.empty()) return std::nullopt;
    std::string status = calendar_response_status(action);
    bool matched = false;
    for (auto& attendee : *attendees) {
        if (!attendee.is_object()) continue;
        auto email = attendee.find("email");
        if (email == attendee.end() || !email->is_string()) continue;
        if (std::find(own.begin(), own.end(), ascii_lower(email->get<std::string>())) == own.end()) continue;
        attendee["responseStatus"] = status;
        matched = true;
    }
    if (!matched) return std::nullopt;
    return event;
}

vantor::query_service_mode CVTCalendarGetEventsGmailOperation::query_service_mode() const {
    return vantor::query_service_mode::service_calendar;
}

GoogleQuery CVTCalendarGetEventsGmailOperation::build_query() {
    if (!event_uid) throw CVTError(gmail_error::invalid_calendar_event_uid);
    return calendar::events_list(calendar_id, event_uid, kMaxEvents);
}

vantor::query_service_mode CVTCalendarModifyEventsGmailOperation::query_service_mode() const {
    return vantor::query_service_mode::service_calendar;
}

GoogleQuery CVTCalendarModifyEventsGmailOperation::build_query() {
    if (!events || !events->is_object()) throw CVTError(gmail_error::missing_calendar_event);
    auto items = events->find("items");
    if (items == events->end() || !items->is_array() || items->empty()) throw CVTError(gmail_error::missing_calendar_event);
    const auto& first = items->front();
    auto id = first.find("id");
    if (!first.is_object() || id == first.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) {
        throw CVTError(gmail_error::missing_calendar_event);
    }
    // The whole event goes into the patch, because a patch replaces the attendees array: sending
    // the user's entry alone would drop the other guests. The iterator id stays valid, since the
    // answer is set on a copy.
    auto answered = event_with_answer(first, own_mails, cal_action);
    if (!answered) {
        vantor::log_error("calendar reply: no attendee of the event is the account");
        throw CVTError(gmail_error::missing_calendar_event);
    }
    return calendar::events_patch(calendar_id, id->get<std::string>(), *answered, true);
}

}  // namespace vantor
