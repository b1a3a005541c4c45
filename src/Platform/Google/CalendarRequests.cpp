/*
 * Builds the requests for listing and patching calendar events; it only fills in path, parameters
 * and body, and sends nothing.
 */
#include "CalendarRequests.h"

#include "UrlCoding.h"

namespace vantor::calendar {

namespace {
// None and an empty id both give "/calendars/primary/events".
std::string events_path(const std::optional<std::string>& calendar_id) {
    std::string id = calendar_id && !calendar_id->empty() ? *calendar_id : primary_calendar;
    return "/calendars/" + percent_encode(id) + "/events";
}
}  // namespace

GoogleRequest events_list(const std::optional<std::string>& calendar_id, const std::optional<std::string>& ical_uid,
                          std::optional<int> max_results) {
    GoogleRequest request("GET", events_path(calendar_id));
    // A filter that is none is left out, but an empty string is still sent.
    if (ical_uid) request.params.emplace_back("iCalUID", *ical_uid);
    if (max_results) request.params.emplace_back("maxResults", std::to_string(*max_results));
    return request;
}

GoogleRequest events_patch(const std::optional<std::string>& calendar_id, const std::string& event_id,
                           const nlohmann::json& event, bool send_notifications) {
    GoogleRequest request("PATCH", events_path(calendar_id) + "/" + percent_encode(event_id));
    // Written for false as well, so the choice is not left to the server's default.
    request.params.emplace_back("sendNotifications", send_notifications ? "true" : "false");
    request.json_body = event;
    return request;
}

}  // namespace vantor::calendar
