#include "CVTDateUtility.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>

#include <array>
#include <charconv>
#include <memory>
#include <mutex>
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {

// The list's formatters, made once per thread with the zone and locale of that moment: an ICU formatter must
// not be used by two threads at once.
struct ListFormatters {
    DateFormatter relative = DateFormatter::with_styles(DateFormatter::Style::none, DateFormatter::Style::short_style);
    DateFormatter same_year{"MMM d"};
    DateFormatter other_year{"MMM d, yyyy"};
    std::string yesterday = localized_yesterday();

    static std::string localized_yesterday() {
        UErrorCode status = U_ZERO_ERROR;
        icu::RelativeDateTimeFormatter formatter(icu::Locale::getDefault(), nullptr, UDAT_STYLE_LONG,
                                                 UDISPCTX_CAPITALIZATION_FOR_BEGINNING_OF_SENTENCE, status);
        icu::UnicodeString text;
        if (U_SUCCESS(status)) formatter.format(UDAT_DIRECTION_LAST, UDAT_ABSOLUTE_DAY, text, status);
        if (U_FAILURE(status) || text.isEmpty()) return _("Yesterday");
        std::string out;
        text.toUTF8String(out);
        return out;
    }
};

ListFormatters& list_formatters() {
    thread_local ListFormatters formatters;
    return formatters;
}

struct Day {
    int era, year, month, day;
    bool same_year(const Day& other) const { return era == other.era && year == other.year; }
    bool operator==(const Day&) const = default;
};

Day day_of(icu::Calendar& calendar) {
    UErrorCode status = U_ZERO_ERROR;
    return Day{calendar.get(UCAL_ERA, status), calendar.get(UCAL_YEAR, status), calendar.get(UCAL_MONTH, status),
               calendar.get(UCAL_DATE, status)};
}

UDate to_udate(CVTDateUtility::time_point date) {
    return static_cast<UDate>(
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

}  // namespace

std::string CVTDateUtility::list_date_string(time_point date) {
    return list_date_string(date, std::chrono::system_clock::now());
}

std::string CVTDateUtility::list_date_string(time_point date, time_point now) {
    auto& formatters = list_formatters();
    // The user's current calendar, in the current zone.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    if (U_FAILURE(status) || !calendar) return formatters.other_year.format(date);

    calendar->setTime(to_udate(now), status);
    Day today = day_of(*calendar);
    calendar->add(UCAL_DATE, -1, status);
    Day yesterday = day_of(*calendar);
    calendar->setTime(to_udate(date), status);
    Day day = day_of(*calendar);

    if (day == today) return formatters.relative.format(date);
    if (day == yesterday) return formatters.yesterday;
    if (day.same_year(today)) return formatters.same_year.format(date);
    return formatters.other_year.format(date);
}

DateFormatter& CVTDateUtility::today_formatter() {
    // Gregorian with ASCII digits whatever the locale, so the text always reads back as the number yyyyMMdd.
    thread_local std::unique_ptr<DateFormatter> formatter;
    if (!formatter) formatter = std::make_unique<DateFormatter>(DateFormatter::numeric("yyyyMMdd"));
    return *formatter;
}

int CVTDateUtility::day_number(time_point date) {
    // Sorting a thread asks for the days of its messages each time one arrives, and a refresh's messages
    // mostly share a few days; formatting is costly. The days answered are kept per thread with their
    // spans, like the formatter, whose zone is fixed when it is made.
    struct Remembered {
        std::int64_t start = 0, end = 0;  // milliseconds, [start, end)
        int value = -1;
    };
    thread_local std::array<Remembered, 8> remembered;
    thread_local std::size_t next = 0;
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    for (auto& day : remembered) {
        if (day.value >= 0 && day.start <= millis && millis < day.end) return day.value;
    }

    auto& formatter = today_formatter();
    std::string text = formatter.format(date);
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) value = 0;
    if (auto span = formatter.day_span(date); span && value > 0) {
        remembered[next] = {span->start, span->end, value};
        next = (next + 1) % remembered.size();
    }
    return value;
}

}  // namespace vantor
