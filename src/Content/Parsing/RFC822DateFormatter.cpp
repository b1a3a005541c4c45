/*
 * Turns the text of a mail date into a time point in two stages. The text is first normalized,
 * then a hand-written reader tries the commonest form, and only when that declines does an ICU
 * formatter try its patterns in turn. Both routes touch the one formatter and the remembered
 * pattern, which date_from_string guards with its mutex. The private helpers parse_with,
 * parse_current and apply_pattern take no lock themselves, so they must be called with it held.
 */
#include "RFC822DateFormatter.h"

#include <unicode/udat.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <sstream>
#include <vector>

#include "Platform/Foundation/CResource.h"
#include "Platform/ObjectStore/Value.h"
#include "Platform/Foundation/SharedObjects.h"

namespace vantor {

struct RFC822DateFormatter::Formatter {
    CResource<UDateFormat, udat_close> handle;
};

RFC822DateFormatter& RFC822DateFormatter::shared() {
    return shared_object<RFC822DateFormatter>();
}

RFC822DateFormatter::RFC822DateFormatter() : dateFormatter(std::make_unique<Formatter>()) {
    UErrorCode status = U_ZERO_ERROR;
    static const UChar gmt[] = u"GMT";
    static const UChar initial[] = u"d MMM yyyy HH:mm";
    // GMT is the formatter's zone, so a text that names no zone is read as GMT. The -1 lengths
    // mark the strings as null-terminated.
    dateFormatter->handle.reset(udat_open(UDAT_PATTERN, UDAT_PATTERN, "en_US_POSIX", gmt, -1, initial, -1, &status));
    // A null handle is the sign that ICU gave no formatter; the methods below test for it, and the
    // common form can still be read.
    if (U_FAILURE(status)) dateFormatter->handle.reset();
    // Strict reading refuses out-of-range fields, where a lenient formatter would roll a day 32
    // over into the next month.
    if (dateFormatter->handle) udat_setLenient(dateFormatter->handle.get(), false);
}

// Defaulted here and not in the header because unique_ptr needs the complete Formatter type to
// delete it.
RFC822DateFormatter::~RFC822DateFormatter() = default;

namespace {
std::u16string to_utf16(const std::string& text) {
    // UTF-16 never takes more units than UTF-8 takes bytes, so the byte count is enough; the extra
    // unit leaves room for a terminator.
    std::u16string out(text.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    // Malformed UTF-8 becomes U+FFFD instead of failing the conversion.
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length, text.c_str(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

bool all_digits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// 1970-01-01 based day number of a proleptic Gregorian date.
std::int64_t days_from_civil(int y, int m, int d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end of a year.
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    // Day of the March-based year, from 0. For 1 January: (153 * 10 + 2) / 5 + 1 - 1 = 306.
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years, or 146097 days. For 1970-01-01 the era is 4 and doe is 135080, so
    // 584388 + 135080 - 719468 gives 0.
    return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

bool digits_of(std::string_view s, std::size_t count, int& out) {
    // The length must match exactly, and signs or blanks are refused. On failure out may hold a
    // partial number, so callers must drop it.
    if (s.size() != count) return false;
    out = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

// The form nearly all mail carries, "[DDD, ]D MMM YYYY HH:MM:SS +HHMM" (or GMT), read without ICU, which
// costs a hundred times more. Only unambiguous texts are taken: valid fields and a weekday that matches,
// so the answer is the one the pattern would give; anything else goes to the patterns.
std::optional<RFC822DateFormatter::Date> common_form_date(const std::string& normalized, bool& with_comma) {
    std::vector<std::string_view> tokens;
    std::string_view rest(normalized);
    while (!rest.empty()) {
        // Splitting at every single space relies on the normalized text having no doubled or outer
        // blanks.
        auto space = rest.find(' ');
        tokens.push_back(rest.substr(0, space));
        rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
    }
    static constexpr std::array<std::string_view, 7> weekdays{"SUN,", "MON,", "TUE,", "WED,", "THU,", "FRI,", "SAT,"};
    static constexpr std::array<std::string_view, 12> months{"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                             "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    // Six tokens mean a leading weekday, five mean none. The comma itself is checked only with the
    // weekday below, whose table entries include it.
    with_comma = tokens.size() == 6;
    if (tokens.size() != 5 && !with_comma) return std::nullopt;
    std::size_t i = with_comma ? 1 : 0;
    int day = 0, year = 0, hour = 0, minute = 0, second = 0, zone_hours = 0, zone_minutes = 0;
    // Accepts "5" and "05"; a longer day fails because two digits are asked for.
    if (!digits_of(tokens[i], tokens[i].size() == 1 ? 1 : 2, day)) return std::nullopt;
    auto month_at = std::find(months.begin(), months.end(), tokens[i + 1]);
    if (month_at == months.end()) return std::nullopt;
    const int month = static_cast<int>(month_at - months.begin()) + 1;
    if (!digits_of(tokens[i + 2], 4, year) || year < 1900) return std::nullopt;
    auto time = tokens[i + 3];
    if (time.size() != 8 || time[2] != ':' || time[5] != ':' || !digits_of(time.substr(0, 2), 2, hour) ||
        !digits_of(time.substr(3, 2), 2, minute) || !digits_of(time.substr(6, 2), 2, second))
        return std::nullopt;
    auto zone = tokens[i + 4];
    int zone_sign = 1;
    // GMT keeps the zero offset. Other zone names, such as "EST", are left to the ICU patterns.
    if (zone != "GMT") {
        if (zone.size() != 5 || (zone[0] != '+' && zone[0] != '-') || !digits_of(zone.substr(1, 2), 2, zone_hours) ||
            !digits_of(zone.substr(3, 2), 2, zone_minutes))
            return std::nullopt;
        zone_sign = zone[0] == '-' ? -1 : 1;
    }
    // February is listed with 29 days and cut to 28 for common years.
    static constexpr int month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int days_in_month = month == 2 && !leap ? 28 : month_days[month - 1];
    if (day < 1 || day > days_in_month || hour > 23 || minute > 59 || second > 59 || zone_hours > 23 || zone_minutes > 59)
        return std::nullopt;
    const auto days = days_from_civil(year, month, day);
    // Day 0 was a Thursday: (0 + 11) % 7 = 4, "THU,". Adding 11 also keeps the index from going
    // negative for days before 1970, where days % 7 can be as low as -6.
    if (with_comma && tokens[0] != weekdays[static_cast<std::size_t>(((days % 7) + 11) % 7)]) return std::nullopt;
    // The zone offset is subtracted to reach UTC: 14:00 at +0200 is 12:00.
    const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second -
                                 zone_sign * (zone_hours * 3600 + zone_minutes * 60);
    // A text naming a moment no date holds (a mistyped year such as 4046) is no date, not an overflow.
    return os::date_from_unix_millis(static_cast<double>(seconds) * 1000.0);
}
}  // namespace

std::string normalized_rfc822_date(std::string_view text) {
    std::string upper;
    upper.reserve(text.size());
    for (char c : text) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A trailing comment such as "(UTC)" or "(PST)" says nothing the zone does not.
    if (auto open = upper.rfind('('); open != std::string::npos && upper.find(')', open) != std::string::npos)
        upper.resize(open);
    // Stream extraction splits at any run of whitespace, so tabs and line breaks from a folded
    // header vanish too.
    std::istringstream words(upper);
    std::vector<std::string> tokens;
    for (std::string w; words >> w;) tokens.push_back(w);
    // The year follows the month name: "14 NOV 23" -> 2023, "1 JAN 99" -> 1999.
    for (std::size_t i = 1; i + 1 < tokens.size(); ++i) {
        // A number must stand before the three-character word, so a weekday at the start is not
        // taken for the month. The loop bounds guarantee a token on both sides.
        bool month = tokens[i].size() == 3 && std::isalpha(static_cast<unsigned char>(tokens[i][0])) &&
                     all_digits(tokens[i - 1]);
        if (!month || !all_digits(tokens[i + 1])) continue;
        auto& year = tokens[i + 1];
        // Two digits pivot at 50: "49" becomes 2049 and "50" becomes 1950. Three digits count from
        // 1900, so "103" becomes 2003. std::stoi cannot throw here, as the token is all digits and
        // short.
        if (year.size() == 2) year = (std::stoi(year) < 50 ? "20" : "19") + year;
        else if (year.size() == 3) year = std::to_string(std::stoi(year) + 1900);
        break;
    }
    std::string out;
    for (auto& t : tokens) out += (out.empty() ? "" : " ") + t;
    return out;
}

std::optional<RFC822DateFormatter::Date> RFC822DateFormatter::parse_current(const std::u16string& text) {
    if (!dateFormatter->handle) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    int32_t position = 0;
    UDate millis = udat_parse(dateFormatter->handle.get(), reinterpret_cast<const UChar*>(text.data()),
                              static_cast<int32_t>(text.size()), &position, &status);
    // The whole text must be read: a pattern without zone must not accept a date that has one.
    if (U_FAILURE(status) || position != static_cast<int32_t>(text.size())) return std::nullopt;
    return os::date_from_unix_millis(millis);
}

std::optional<RFC822DateFormatter::Date> RFC822DateFormatter::parse_with(const std::string& pattern,
                                                                         const std::u16string& text) {
    if (!dateFormatter->handle) return std::nullopt;
    // The pattern stays applied even when the read then fails.
    apply_pattern(pattern);
    return parse_current(text);
}

void RFC822DateFormatter::apply_pattern(const std::string& pattern) {
    auto pattern16 = to_utf16(pattern);
    // The handle must not be null here; both callers check it first. The false says the pattern
    // uses the standard letters, not localized ones.
    udat_applyPattern(dateFormatter->handle.get(), false, reinterpret_cast<const UChar*>(pattern16.data()),
                      static_cast<int32_t>(pattern16.size()));
}

std::optional<RFC822DateFormatter::Date> RFC822DateFormatter::date_from_string(std::string_view text) {
    std::string normalized = normalized_rfc822_date(text);
    // Covers blank input and a text that was nothing but a comment.
    if (normalized.empty()) return std::nullopt;
    bool with_comma = false;
    if (auto date = common_form_date(normalized, with_comma)) {
        // Leave the formatter as the pattern would have: remembering the pattern that reads this form.
        const auto& pattern = with_comma ? dateFormatsWithComma[0] : dateFormatsWithoutComma[0];
        std::lock_guard lock(mutex_);
        // An empty optional compares unequal to any string, so the first date read this way
        // applies the pattern too.
        if (lastUsedDateFormatString != pattern && dateFormatter->handle) {
            apply_pattern(pattern);
            lastUsedDateFormatString = pattern;
        }
        return date;
    }
    auto text16 = to_utf16(normalized);
    // Held through all attempts, since each one changes or reads the shared formatter.
    std::lock_guard lock(mutex_);
    // The formatter still holds the pattern of the most recent attempt.
    if (lastUsedDateFormatString) {
        if (auto date = parse_current(text16)) return date;
    }
    // For "14 NOV 2023 10:00" the list without comma is used: the first three patterns want a zone
    // or seconds, and the fourth reads it.
    const auto& patterns = normalized.find(',') != std::string::npos ? dateFormatsWithComma : dateFormatsWithoutComma;
    for (const auto& pattern : patterns) {
        if (auto date = parse_with(pattern, text16)) {
            lastUsedDateFormatString = pattern;
            return date;
        }
    }
    return std::nullopt;
}

}  // namespace vantor
