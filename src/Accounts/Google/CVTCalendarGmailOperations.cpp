#include "CVTCalendarGmailOperations.h"

#include <algorithm>
#include <cctype>

#include "Platform/Google/CalendarRequests.h"

namespace vantor {

namespace {
constexpr int kMaxEvents = 10;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}
}  // namespace

std::string calendar_response_status(calendar_action action) {
    switch (action) {
        case calendar_action::none: return "none";
        case calendar_action::accept: return "accepted";
        case calendar_action::deny: return "declined";
        case calendar_action::maybe: return "tentative";
    }
    return "none";
}

nlohmann::json event_with_answer(nlohmann::json event, const std::string& reference_mail, calendar_action action) {
    auto attendees = event.find("attendees");
    if (attendees == event.end() || !attendees->is_array() || reference_mail.empty()) return event;
    std::string status = calendar_response_status(action);
    for (auto& attendee : *attendees) {
        auto email = attendee.find("email");
        if (email == attendee.end() || !email->is_string()) continue;
        // Only the attendee side is lower-cased: an address stored with capitals matches no one.
        if (lower(email->get<std::string>()) == reference_mail) attendee["responseStatus"] = status;
    }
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
    if (!events) {
        if (auto previous = previous_op()) events = previous->result_as<nlohmann::json>();
    }
    if (!events || !events->is_object()) throw CVTError(gmail_error::missing_calendar_event);
    auto items = events->find("items");
    if (items == events->end() || !items->is_array() || items->empty()) throw CVTError(gmail_error::missing_calendar_event);
    const auto& first = items->front();
    auto id = first.find("id");
    if (!first.is_object() || id == first.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) {
        throw CVTError(gmail_error::missing_calendar_event);
    }
    nlohmann::json answered = event_with_answer(first, reference_mail.value_or(""), cal_action);
    return calendar::events_patch(calendar_id, id->get<std::string>(), answered, true);
}

}  // namespace vantor
