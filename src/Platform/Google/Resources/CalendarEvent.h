#pragma once
// A Calendar event as events.list and events.patch return it: what the invitation answers read.
#include <optional>
#include <string>
#include <vector>

#include "ResourceReader.h"

namespace vantor::gmail {

struct CalendarEvent {
    struct Attendee {
        std::optional<std::string> email;
        std::optional<std::string> display_name;
        std::optional<std::string> response_status;
        bool self = false;
        bool organizer = false;
    };
    std::string id;
    std::optional<std::string> ical_uid;
    std::optional<std::string> status;
    std::optional<std::string> summary;
    std::optional<std::string> start;  // dateTime, else date
    std::optional<std::string> end;
    std::optional<std::string> organizer_email;
    std::vector<Attendee> attendees;

    static Parsed<CalendarEvent> from_json(const nlohmann::json& json);
};

}  // namespace vantor::gmail
