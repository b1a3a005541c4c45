#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantor {

// A date formatter over ICU with the time zone and locale that were current when it was made; later changes
// of either do not reach it. Not for two threads at once.
class DateFormatter {
public:
    enum class Style { none, short_style, medium_style, long_style, full_style };

    // A UTS-35 pattern such as "MMM d, yyyy".
    explicit DateFormatter(std::string_view pattern);
    // The locale's own date and time forms ("none" leaves that half out); relative names days near today
    // ("Today", "Yesterday") instead of writing their date.
    static DateFormatter with_styles(Style date_style, Style time_style, bool relative = false);
    // A pattern for texts that programs read back: the current locale and zone, but always the Gregorian
    // calendar and ASCII digits.
    static DateFormatter numeric(std::string_view pattern);

    DateFormatter(DateFormatter&&) noexcept;
    DateFormatter& operator=(DateFormatter&&) noexcept;
    virtual ~DateFormatter();

    // Empty when ICU could not build the formatter.
    std::string format(std::chrono::system_clock::time_point date) const;
    // The local day around date in the formatter's calendar and zone, as milliseconds since 1970 (the
    // precision format reads): [start, end). Nothing when ICU fails.
    struct Span {
        std::int64_t start = 0, end = 0;
    };
    std::optional<Span> day_span(std::chrono::system_clock::time_point date) const;

private:
    struct Impl;
    explicit DateFormatter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantor
