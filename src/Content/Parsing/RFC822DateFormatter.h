#pragma once
#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vantor {

// Reads the "date" header of mail (RFC 822 / RFC 5322 date-time, with or without weekday, seconds and zone)
// with fixed UTS-35 patterns over ICU in the POSIX English locale and GMT. It remembers the pattern that
// read the last date, so a run of messages in one form takes one attempt each. One shared instance; the
// lock makes it safe from any thread.
class RFC822DateFormatter {
public:
    using Date = std::chrono::system_clock::time_point;

    static RFC822DateFormatter& shared();

    // Nothing when no pattern reads the text.
    std::optional<Date> date_from_string(std::string_view text);

    RFC822DateFormatter();
    ~RFC822DateFormatter();
    RFC822DateFormatter(const RFC822DateFormatter&) = delete;
    RFC822DateFormatter& operator=(const RFC822DateFormatter&) = delete;

    const std::optional<std::string>& last_used_format() const { return lastUsedDateFormatString; }

private:
    struct Formatter;
    std::optional<Date> parse_with(const std::string& pattern, const std::u16string& text);
    std::optional<Date> parse_current(const std::u16string& text);
    void apply_pattern(const std::string& pattern);

    std::mutex mutex_;
    std::unique_ptr<Formatter> dateFormatter;
    const std::array<std::string, 4> dateFormatsWithComma{"EEE, d MMM yyyy HH:mm:ss zzz", "EEE, d MMM yyyy HH:mm zzz",
                                                          "EEE, d MMM yyyy HH:mm:ss", "EEE, d MMM yyyy HH:mm"};
    const std::array<std::string, 4> dateFormatsWithoutComma{"d MMM yyyy HH:mm:ss zzz", "d MMM yyyy HH:mm zzz",
                                                             "d MMM yyyy HH:mm:ss", "d MMM yyyy HH:mm"};
    std::optional<std::string> lastUsedDateFormatString;
};

// The text as the patterns expect it: upper-cased, a trailing "(comment)" and surrounding blanks removed,
// runs of blanks made single, and an obsolete two-digit year (RFC 5322 4.3) written out in full.
std::string normalized_rfc822_date(std::string_view text);

}  // namespace vantor
