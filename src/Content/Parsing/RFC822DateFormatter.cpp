#include "RFC822DateFormatter.h"

#include <unicode/udat.h>
#include <unicode/ustring.h>

#include <cctype>
#include <sstream>
#include <vector>

#include "Platform/Foundation/CResource.h"

namespace vantor {

struct RFC822DateFormatter::Formatter {
    CResource<UDateFormat, udat_close> handle;
};

RFC822DateFormatter& RFC822DateFormatter::shared() {
    static RFC822DateFormatter instance;
    return instance;
}

RFC822DateFormatter::RFC822DateFormatter() : dateFormatter(std::make_unique<Formatter>()) {
    UErrorCode status = U_ZERO_ERROR;
    static const UChar gmt[] = u"GMT";
    static const UChar initial[] = u"d MMM yyyy HH:mm";
    dateFormatter->handle.reset(udat_open(UDAT_PATTERN, UDAT_PATTERN, "en_US_POSIX", gmt, -1, initial, -1, &status));
    if (U_FAILURE(status)) dateFormatter->handle.reset();
    if (dateFormatter->handle) udat_setLenient(dateFormatter->handle.get(), false);
}

RFC822DateFormatter::~RFC822DateFormatter() = default;

namespace {
std::u16string to_utf16(const std::string& text) {
    std::u16string out(text.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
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
}  // namespace

std::string normalized_rfc822_date(std::string_view text) {
    std::string upper;
    upper.reserve(text.size());
    for (char c : text) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A trailing comment such as "(UTC)" or "(PST)" says nothing the zone does not.
    if (auto open = upper.rfind('('); open != std::string::npos && upper.find(')', open) != std::string::npos)
        upper.resize(open);
    std::istringstream words(upper);
    std::vector<std::string> tokens;
    for (std::string w; words >> w;) tokens.push_back(w);
    // The year follows the month name: "14 NOV 23" -> 2023, "1 JAN 99" -> 1999.
    for (std::size_t i = 1; i + 1 < tokens.size(); ++i) {
        bool month = tokens[i].size() == 3 && std::isalpha(static_cast<unsigned char>(tokens[i][0])) &&
                     all_digits(tokens[i - 1]);
        if (!month || !all_digits(tokens[i + 1])) continue;
        auto& year = tokens[i + 1];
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
    return Date(std::chrono::milliseconds(static_cast<std::int64_t>(millis)));
}

std::optional<RFC822DateFormatter::Date> RFC822DateFormatter::parse_with(const std::string& pattern,
                                                                         const std::u16string& text) {
    if (!dateFormatter->handle) return std::nullopt;
    auto pattern16 = to_utf16(pattern);
    udat_applyPattern(dateFormatter->handle.get(), false, reinterpret_cast<const UChar*>(pattern16.data()),
                      static_cast<int32_t>(pattern16.size()));
    return parse_current(text);
}

std::optional<RFC822DateFormatter::Date> RFC822DateFormatter::date_from_string(std::string_view text) {
    std::string normalized = normalized_rfc822_date(text);
    if (normalized.empty()) return std::nullopt;
    auto text16 = to_utf16(normalized);
    std::lock_guard lock(mutex_);
    // The formatter still holds the pattern of the most recent attempt.
    if (lastUsedDateFormatString) {
        if (auto date = parse_current(text16)) return date;
    }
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
