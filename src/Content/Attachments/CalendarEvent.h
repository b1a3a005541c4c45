#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantor {

// The first event of an iCalendar invitation, as far as answering it needs: the calendar reply finds the
// event at Google by its UID.
struct CalendarEvent {
    std::string uid;
    std::string summary;
    std::string location;
    std::string organizer;  // the address, without "mailto:"
    std::string method;     // the calendar's METHOD ("REQUEST", "CANCEL"...); empty when absent
    int sequence = 0;
    std::optional<std::chrono::system_clock::time_point> start, end;
    bool all_day = false;  // start and end are dates (midnight UTC)
};

// Why an invitation could not be read.
enum class calendar_read_error { unreadable_file, too_large, not_a_calendar, no_event, event_without_uid };
std::string describe(calendar_read_error error);

// Larger files are refused before they are parsed.
inline constexpr std::uintmax_t max_calendar_file_bytes = 16u << 20;

// Read with libical: the first VEVENT of the first VCALENDAR.
std::expected<CalendarEvent, calendar_read_error> read_calendar_event(std::string_view text);
std::expected<CalendarEvent, calendar_read_error> read_calendar_event_file(const std::filesystem::path& path);

}  // namespace vantor
