/*
 * Formats dates through ICU, from a pattern or from styles, and finds the span of the calendar day
 * around a date. A formatter that ICU cannot make is logged and left null; formatting then gives
 * empty text and the day span is absent. The span is worked out on a copy of the formatter's own
 * calendar, so its days follow the same zone as the text.
 */
#include "DateFormatter.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include "Core/Singletons/Log.h"

namespace vantor {

struct DateFormatter::Impl {
    std::unique_ptr<icu::DateFormat> format;
};

namespace {

icu::DateFormat::EStyle icu_style(DateFormatter::Style style) {
    switch (style) {
        case DateFormatter::Style::none: return icu::DateFormat::kNone;
        case DateFormatter::Style::short_style: return icu::DateFormat::kShort;
        case DateFormatter::Style::medium_style: return icu::DateFormat::kMedium;
        case DateFormatter::Style::long_style: return icu::DateFormat::kLong;
        case DateFormatter::Style::full_style: return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

std::unique_ptr<icu::DateFormat> pattern_format(std::string_view pattern, const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    // The length is passed along because a string_view need not end in a NUL.
    auto format = std::make_unique<icu::SimpleDateFormat>(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
        locale, status);
    if (U_FAILURE(status)) {
        log_error("date formatter for \"" + std::string(pattern) + "\" failed: " + u_errorName(status));
        return nullptr;
    }
    return format;
}

}  // namespace

DateFormatter::DateFormatter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DateFormatter::DateFormatter(std::string_view pattern)
    : impl_(std::make_unique<Impl>(Impl{pattern_format(pattern, icu::Locale::getDefault())})) {}

DateFormatter DateFormatter::with_styles(Style date_style, Style time_style, bool relative) {
    auto date = icu_style(date_style);
    // Relative is a flag bit laid over the date style, with which ICU can write words such as
    // "yesterday"; without a date part there is nothing to make relative.
    if (relative && date != icu::DateFormat::kNone) date = icu::DateFormat::EStyle(date | icu::DateFormat::kRelative);
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(date, icu_style(time_style), icu::Locale::getDefault()));
    if (!format) log_error("date formatter with styles failed");
    return DateFormatter(std::make_unique<Impl>(Impl{std::move(format)}));
}

DateFormatter DateFormatter::numeric(std::string_view pattern) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::getDefault();
    // These keywords override the locale's own calendar and digits: a Thai locale would otherwise
    // write 2024 as the Buddhist year 2567. Should they fail, the root locale is used, which is
    // Gregorian with ASCII digits.
    locale.setKeywordValue("calendar", "gregorian", status);
    locale.setKeywordValue("numbers", "latn", status);
    if (U_FAILURE(status)) locale = icu::Locale::getRoot();
    return DateFormatter(std::make_unique<Impl>(Impl{pattern_format(pattern, locale)}));
}

// Defaulted here, where Impl is complete, as its unique_ptr needs for deletion. A moved-from
// formatter holds no Impl, which the methods below check for.
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;
DateFormatter::~DateFormatter() = default;

std::string DateFormatter::format(std::chrono::system_clock::time_point date) const {
    if (!impl_ || !impl_->format) return {};
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    icu::UnicodeString text;
    impl_->format->format(static_cast<UDate>(millis), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::optional<DateFormatter::Span> DateFormatter::day_span(std::chrono::system_clock::time_point date) const {
    if (!impl_ || !impl_->format) return std::nullopt;
    // Cloned because the calendar belongs to the formatter and the field changes below would alter
    // it.
    std::unique_ptr<icu::Calendar> calendar(impl_->format->getCalendar()->clone());
    if (!calendar) return std::nullopt;
    // Where the clocks go back over midnight, the day starts at the first of the two midnights.
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    UErrorCode status = U_ZERO_ERROR;
    auto start_of_day = [&] {
        for (auto field : {UCAL_HOUR_OF_DAY, UCAL_MINUTE, UCAL_SECOND, UCAL_MILLISECOND}) calendar->set(field, 0);
        return calendar->getTime(status);
    };
    calendar->setTime(static_cast<UDate>(millis), status);
    UDate start = start_of_day();
    // Adds a calendar day and not 24 hours, since a day on which the clocks change may last 23 or
    // 25. The time is then cleared again: if midnight was skipped and the day began at 01:00, the
    // next one still starts at 00:00.
    calendar->add(UCAL_DATE, 1, status);
    UDate end = start_of_day();
    // ICU calls pass an earlier failure along in the status, so one check at the end covers them.
    // A span that does not hold the date itself is refused.
    if (U_FAILURE(status) || !(start <= static_cast<UDate>(millis) && static_cast<UDate>(millis) < end)) return std::nullopt;
    return Span{static_cast<std::int64_t>(start), static_cast<std::int64_t>(end)};
}

}  // namespace vantor
