#include <gtest/gtest.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <barrier>
#include <thread>

#include "Core/Utilities/CVTDateUtility.h"

using namespace vantor;
using time_point = std::chrono::system_clock::time_point;

namespace {

// Every formatter of this binary is made in New York, in American English: the shared ones keep the zone and
// locale of their creation, so they are pinned before any test runs.
const bool pinned = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/New_York"));
    return U_SUCCESS(status);
}();

// A moment on the wall clock of the current default zone.
time_point local(int year, int month, int day, int hour = 12, int minute = 0) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(status);
    calendar.clear();
    calendar.set(year, month - 1, day, hour, minute, 0);
    auto millis = static_cast<long long>(calendar.getTime(status));
    return time_point(std::chrono::milliseconds(millis));
}

// ICU writes a narrow no-break space before AM and PM.
std::string plain_spaces(std::string text) {
    const std::string nnbsp = "\u202F";
    for (auto at = text.find(nnbsp); at != std::string::npos; at = text.find(nnbsp)) text.replace(at, nnbsp.size(), " ");
    return text;
}

// Runs work on a fresh thread and waits for it.
template <class Work>
void on_new_thread(Work work) {
    std::thread(work).join();
}

TEST(DateUtilityTest, ListDatesReadAsTimeYesterdayMonthDayOrWithYear) {
    ASSERT_TRUE(pinned);
    const time_point now = local(2024, 6, 15, 14, 30);
    struct Case {
        const char* what;
        time_point date;
        time_point now;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"this morning", local(2024, 6, 15, 9, 5), now, "9:05 AM"},
        {"first minute of today", local(2024, 6, 15, 0, 0), now, "12:00 AM"},
        {"later today", local(2024, 6, 15, 23, 59), now, "11:59 PM"},
        {"last minute of yesterday", local(2024, 6, 14, 23, 59), now, "Yesterday"},
        {"first minute of yesterday", local(2024, 6, 14, 0, 0), now, "Yesterday"},
        {"two days ago", local(2024, 6, 13, 23, 59), now, "Jun 13"},
        {"new year's day", local(2024, 1, 1, 0, 0), now, "Jan 1"},
        {"later this year", local(2024, 11, 5), now, "Nov 5"},
        {"tomorrow", local(2024, 6, 16, 8, 0), now, "Jun 16"},
        {"last year", local(2023, 12, 31, 23, 59), now, "Dec 31, 2023"},
        {"next year", local(2025, 1, 2), now, "Jan 2, 2025"},
        {"yesterday across new year", local(2023, 12, 31, 22, 0), local(2024, 1, 1, 10, 0), "Yesterday"},
        {"yesterday across a month", local(2024, 2, 29, 22, 0), local(2024, 3, 1, 0, 30), "Yesterday"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plain_spaces(CVTDateUtility::list_date_string(c.date, c.now)), c.expected) << c.what;
    }
}

TEST(DateUtilityTest, DayNumbersAreYyyyMmDdOfTheLocalDay) {
    const std::vector<std::pair<time_point, int>> cases = {
        {local(2024, 6, 15, 0, 0), 20240615},
        {local(2024, 6, 15, 23, 59), 20240615},
        {local(1999, 12, 31, 23, 59), 19991231},
        {local(2024, 2, 29), 20240229},
    };
    for (const auto& [date, number] : cases) {
        EXPECT_EQ(CVTDateUtility::day_number(date), number);
        EXPECT_EQ(CVTDateUtility::today_formatter().format(date), std::to_string(number));
    }
}

TEST(DateUtilityTest, RememberedDaysEndAtLocalMidnightAcrossClockChanges) {
    // Days are remembered with their spans: walking through the 23-hour and the 25-hour day of New York, and
    // back again, every answer still matches the formatted day.
    for (auto [from, to] : {std::pair{local(2024, 3, 9, 20, 0), local(2024, 3, 11, 4, 0)},
                            std::pair{local(2024, 11, 2, 20, 0), local(2024, 11, 4, 4, 0)}}) {
        std::vector<time_point> walk;
        for (auto at = from; at <= to; at += std::chrono::minutes(20)) walk.push_back(at);
        walk.push_back(local(2024, 3, 10, 23, 59) + std::chrono::seconds(59) + std::chrono::milliseconds(999));
        for (int pass = 0; pass < 2; ++pass) {
            for (auto at : walk) {
                EXPECT_EQ(std::to_string(CVTDateUtility::day_number(at)), CVTDateUtility::today_formatter().format(at));
            }
            std::reverse(walk.begin(), walk.end());
        }
    }
}

TEST(DateUtilityTest, ADayWhoseMidnightRepeatsStartsAtTheFirstMidnight) {
    // The Azores set their clocks back from 01:00 to 00:00 on 2026-10-25: the 24th ends, and the 25th starts,
    // at the first midnight (00:00 UTC), so 00:30 UTC is 00:30 of the 25th.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Atlantic/Azores"));
    auto formatter = DateFormatter::numeric("yyyyMMdd");
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/New_York"));
    auto utc = [](int day, int hour, int minute) {
        return std::chrono::sys_days{std::chrono::year{2026} / 10 / day} + std::chrono::hours(hour) + std::chrono::minutes(minute);
    };
    auto millis = [](time_point at) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    };
    auto before = formatter.day_span(utc(24, 12, 0));
    ASSERT_TRUE(before);
    EXPECT_EQ(before->end, millis(utc(25, 0, 0)));
    EXPECT_EQ(formatter.format(utc(25, 0, 30)), "20261025");
    auto after = formatter.day_span(utc(25, 0, 30));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->start, millis(utc(25, 0, 0)));
}

TEST(DateUtilityTest, EachThreadHasItsOwnDayFormatter) {
    DateFormatter* main_first = &CVTDateUtility::today_formatter();
    EXPECT_EQ(&CVTDateUtility::today_formatter(), main_first);

    DateFormatter* first = nullptr;
    DateFormatter* first_again = nullptr;
    DateFormatter* second = nullptr;
    std::barrier both(2);  // both threads alive at once, so no address can be reused
    std::thread a([&] {
        first = &CVTDateUtility::today_formatter();
        first_again = &CVTDateUtility::today_formatter();
        both.arrive_and_wait();
    });
    std::thread b([&] {
        second = &CVTDateUtility::today_formatter();
        both.arrive_and_wait();
    });
    a.join();
    b.join();
    EXPECT_EQ(first, first_again);
    EXPECT_NE(first, second);
    EXPECT_NE(first, main_first);
    EXPECT_NE(second, main_first);
}

TEST(DateUtilityTest, DayNumbersStayGregorianWithAsciiDigitsInAnyLocale) {
    for (const char* name : {"ar_EG", "th_TH", "fa_IR", "ja_JP@calendar=japanese"}) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale saved = icu::Locale::getDefault();
        icu::Locale::setDefault(icu::Locale(name), status);
        int number = 0;
        on_new_thread([&] { number = CVTDateUtility::day_number(local(2024, 6, 15)); });
        icu::Locale::setDefault(saved, status);
        EXPECT_EQ(number, 20240615) << name;
    }
}

TEST(DateUtilityTest, FormattersKeepTheZoneTheyWereMadeIn) {
    // 22:00 in New York is already the next day in Tokyo.
    const time_point date = local(2020, 3, 1, 22, 0);
    const time_point now = local(2024, 6, 15);
    ASSERT_EQ(CVTDateUtility::list_date_string(date, now), "Mar 1, 2020");
    const int day = CVTDateUtility::day_number(date);

    icu::TimeZone* saved = icu::TimeZone::createDefault();
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Asia/Tokyo"));
    std::string shared = CVTDateUtility::list_date_string(date, now);
    int same_thread = CVTDateUtility::day_number(date);
    std::string fresh = DateFormatter("MMM d, yyyy").format(date);
    icu::TimeZone::adoptDefault(saved);

    EXPECT_EQ(shared, "Mar 1, 2020");
    EXPECT_EQ(same_thread, day);
    EXPECT_EQ(fresh, "Mar 2, 2020");  // the switch itself took effect
}

}  // namespace
