#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "GoogleRequest.h"

// The Google Calendar calls the client makes, relative to the Calendar base URL.
namespace vantor::calendar {

// A calendar id of none is the user's main calendar.
inline constexpr const char* primary_calendar = "primary";

GoogleRequest events_list(const std::optional<std::string>& calendar_id, const std::optional<std::string>& ical_uid,
                          std::optional<int> max_results);
GoogleRequest events_patch(const std::optional<std::string>& calendar_id, const std::string& event_id,
                           const nlohmann::json& event, bool send_notifications);

}  // namespace vantor::calendar
