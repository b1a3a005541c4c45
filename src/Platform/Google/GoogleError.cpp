/*
 * Turns failed replies, transport failures and cancellations into GoogleError values and works out
 * how long a caller should wait before trying again. from_http reads the body first, because
 * is_rate_limit needs the reason found there, and then looks for a wait in the Retry-After header
 * or, for rate limits, in the message. Both time parsers produce seconds from now through
 * seconds_until_utc, so their results depend on the system clock. Input that cannot be read gives
 * an empty field or no value.
 */
#include "GoogleError.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

namespace vantor {

namespace {
// A missing key, a value of another type or a non-object all give an empty string, so callers need
// no checks of their own.
std::string string_field(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Header names are compared without regard to case, and the first match wins.
std::optional<std::string> header_value(const HttpHeaders& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (key.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < key.size() && same; ++i) {
            // The casts matter: tolower is undefined for a negative char.
            same = std::tolower(static_cast<unsigned char>(key[i])) == std::tolower(static_cast<unsigned char>(name[i]));
        }
        if (same) return value;
    }
    return std::nullopt;
}

// Seconds from now until a UTC time (tm fields as timegm takes them, plus fractional seconds); negative when
// it has passed, nothing when the time cannot be represented.
std::optional<double> seconds_until_utc(std::tm tm, double extra_seconds = 0) {
    // timegm reads the fields as UTC and may normalise them, which touches just this copy of tm.
    std::time_t when = timegm(&tm);
    // The error value -1 is also the time one second before 1970, so that moment counts as not
    // representable.
    if (when == static_cast<std::time_t>(-1)) return std::nullopt;
    // In seconds as a double: a date centuries ahead would overflow the clock's nanoseconds.
    double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return static_cast<double>(when) + extra_seconds - now;
}
}  // namespace

bool GoogleError::is_rate_limit() const {
    // Codes of other domains are separate numbers, so an equal value there must not pass for an
    // HTTP status.
    if (!is_http()) return false;
    if (code() == 429) return true;
    // A 403 usually means no permission, which waiting does not cure; the reason tells the two
    // apart.
    return code() == 403 && (reason == "rateLimitExceeded" || reason == "userRateLimitExceeded");
}

bool GoogleError::is_retryable_status() const {
    return is_rate_limit() || (is_http() && code() >= 500 && code() <= 599);
}

std::string GoogleError::description() const {
    std::string text = error.text();
    if (!reason.empty()) text += " (" + reason + ")";
    return text;
}

GoogleError GoogleError::from_http(long status, const HttpHeaders& headers, std::string_view body) {
    std::string message;
    std::string reason;
    std::string status_text;
    // With exceptions off, a body that is not JSON gives a discarded value, which is not an
    // object, so the parsing below is skipped.
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_object()) {
        auto error_it = parsed.find("error");
        if (error_it != parsed.end() && error_it->is_object()) {
            // {"error": {"code", "message", "errors": [{"reason", ...}], "status"}}
            const auto& error = *error_it;
            message = string_field(error, "message");
            status_text = string_field(error, "status");
            auto list = error.find("errors");
            if (list != error.end() && list->is_array() && !list->empty()) {
                reason = string_field(list->front(), "reason");
                // The first list entry's message stands in when the outer one is missing.
                if (message.empty()) message = string_field(list->front(), "message");
            }
        } else if (error_it != parsed.end() && error_it->is_string()) {
            // OAuth: {"error": "invalid_grant", "error_description": "..."}
            reason = error_it->get<std::string>();
            message = string_field(parsed, "error_description");
            if (message.empty()) message = reason;
        }
    }
    // An HTML page sent with a 502 ends up here and reads "HTTP status 502".
    if (message.empty()) message = "HTTP status " + std::to_string(status);
    GoogleError result(CVTError::platform(error_domain::http, status, message));
    result.reason = std::move(reason);
    result.status = std::move(status_text);
    // The header comes first; the message is searched only when the header gave no usable wait.
    // The reason must already be set, since is_rate_limit reads it for a 403.
    if (auto retry = header_value(headers, "Retry-After")) result.retry_after_seconds = parse_retry_after(*retry);
    if (!result.retry_after_seconds && result.is_rate_limit())
        result.retry_after_seconds = retry_after_in_message(result.error.text());
    return result;
}

GoogleError GoogleError::from_transport(const UrlSessionError& failure) {
    return GoogleError(CVTError::platform(failure.domain, failure.code, failure.text));
}

GoogleError GoogleError::cancelled() {
    // Uses the same domain and code that is_cancelled tests for.
    return GoogleError(CVTError::platform(error_domain::url, url_error_cancelled, "cancelled"));
}

std::optional<double> parse_retry_after(std::string_view value) {
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    if (value.empty()) return std::nullopt;
    long long seconds = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // The number must fill the whole value: "120" gives 120 seconds, while text with anything
    // after the digits goes on to the date parser.
    if (error == std::errc() && end == value.data() + value.size()) {
        if (seconds < 0) return std::nullopt;
        return static_cast<double>(seconds);
    }
    // An HTTP date: "Wed, 21 Oct 2015 07:28:00 GMT" (parsed by hand: month names must not follow the locale).
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string text(value);
    char weekday[4] = {};
    char month[4] = {};
    char zone[4] = {};
    std::tm tm{};
    int consumed = 0;
    // The count of 8 leaves out %n, so consumed is checked separately to reject trailing text. The
    // example gives day 21, "Oct" and 2015, which become tm_mon 9 and tm_year 115 below.
    if (std::sscanf(text.c_str(), "%3s, %d %3s %d %d:%d:%d %3s%n", weekday, &tm.tm_mday, month, &tm.tm_year,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, zone, &consumed) != 8 ||
        consumed != static_cast<int>(text.size()) || std::string_view(zone) != "GMT") {
        return std::nullopt;
    }
    // Stays -1 when no name matches, which rejects the date.
    tm.tm_mon = -1;
    for (int i = 0; i < 12; ++i) {
        if (std::string_view(month) == months[i]) tm.tm_mon = i;
    }
    if (tm.tm_mon < 0) return std::nullopt;
    tm.tm_year -= 1900;
    auto delta = seconds_until_utc(tm);
    if (!delta) return std::nullopt;
    // A date already past means no wait is left, so it gives 0; retry_after_in_message gives
    // nothing in that case.
    return *delta > 0 ? *delta : 0.0;
}

std::optional<double> retry_after_in_message(std::string_view message) {
    constexpr std::string_view marker = "Retry after ";
    auto at = message.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string stamp(message.substr(at + marker.size()));
    std::tm tm{};
    double seconds = 0;
    int consumed = 0;
    // The six fields can match without the closing Z; consumed then stays 0 and the stamp is
    // rejected. Text after the Z is ignored.
    if (std::sscanf(stamp.c_str(), "%d-%d-%dT%d:%d:%lfZ%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                    &seconds, &consumed) != 6 || consumed == 0)
        return std::nullopt;
    // Fields out of their range would overflow below (and "nan" seconds would become a wait of nan).
    if (tm.tm_year < 1970 || tm.tm_year > 9999 || tm.tm_mon < 1 || tm.tm_mon > 12 || !(seconds >= 0 && seconds < 61))
        return std::nullopt;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // The seconds travel apart from tm to keep their fraction, as tm holds whole seconds.
    auto delta = seconds_until_utc(tm, seconds);
    if (!delta || *delta <= 0) return std::nullopt;
    return *delta;
}

}  // namespace vantor
