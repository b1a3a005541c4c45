#pragma once
#include <chrono>
#include <string>

#include "Core/Utilities/DateFormatter.h"

namespace vantor {

// A date formatter under a name of its own, for code that wants to say what it formats.
class CVTTodayDateFormatter : public DateFormatter {
public:
    using DateFormatter::DateFormatter;
};

// The message list's short date text and the per-thread day numbers of the thread ordering.
struct CVTDateUtility {
    using time_point = std::chrono::system_clock::time_point;

    // Today: the time of day; yesterday: the localized "Yesterday"; this year: "MMM d"; otherwise
    // "MMM d, yyyy". Days and years are those of the current calendar and time zone at `now`.
    static std::string list_date_string(time_point date);
    static std::string list_date_string(time_point date, time_point now);

    // The calling thread's own "yyyyMMdd" formatter, made on first use and kept for the thread's life;
    // never hand it to another thread.
    static DateFormatter& today_formatter();
    // The date's day as the number yyyyMMdd, through the calling thread's formatter; 0 if it cannot be made.
    static int day_number(time_point date);
};

}  // namespace vantor
