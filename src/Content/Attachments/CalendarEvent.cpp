/*
 * Reads the first event of an iCalendar text or file with libical and copies it into a plain
 * CalendarEvent. Both entry points first make libical's errors non-fatal, then parse, then hand
 * the parsed tree to first_event, which owns it and frees it on return. Failures come back as a
 * calendar_read_error, which describe turns into words for the log.
 */
#include "CalendarEvent.h"

#include <libical/ical.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "Core/Utilities/AsciiText.h"

namespace vantor {

namespace {
// Only the root of a parsed tree goes into this deleter. Freeing it frees the components and
// properties inside, so pointers taken from them are borrowed and must not be freed.
struct ComponentFree {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
struct ParserFree {
    void operator()(icalparser* parser) const { icalparser_free(parser); }
};
struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

// libical aborts on its own errors when they are fatal, which some builds make the default: mail is outside
// input, so they never are here.
void make_errors_non_fatal() {
    static std::once_flag once;
    // The setting is global to libical, so one call serves the whole process, and call_once lets
    // several threads read calendars at the same time.
    std::call_once(once, [] { icalerror_set_errors_are_fatal(0); });
}

// libical answers null for a missing property, and building a std::string from null is undefined.
std::string text_of(const char* value) { return value ? std::string(value) : std::string(); }

std::optional<std::chrono::system_clock::time_point> time_of(icaltimetype time) {
    if (icaltime_is_null_time(time) || !icaltime_is_valid_time(time)) return std::nullopt;
    // A floating time or one whose zone is unknown is read as UTC.
    const icaltimezone* zone = time.zone ? time.zone : icaltimezone_get_utc_timezone();
    // For example, 09:00 without a zone becomes 09:00 UTC.
    return std::chrono::system_clock::from_time_t(icaltime_as_timet_with_zone(time, zone));
}

std::string organizer_of(icalcomponent* event) {
    icalproperty* property = icalcomponent_get_first_property(event, ICAL_ORGANIZER_PROPERTY);
    std::string address = property ? text_of(icalproperty_get_organizer(property)) : std::string();
    // The test ignores case, so "MAILTO:" is removed as well; 7 is the length of that prefix. The
    // address itself keeps its case.
    if (lower_ascii(address).starts_with("mailto:")) address.erase(0, 7);
    return address;
}

// The calendar itself, or the first one when the text held several.
icalcomponent* calendar_of(icalcomponent* root) {
    // A parse that produced nothing ends here and is reported as not_a_calendar.
    if (!root) return nullptr;
    if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT) return root;
    if (icalcomponent_isa(root) == ICAL_XROOT_COMPONENT) {
        return icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT);
    }
    return nullptr;
}

// Every text is copied into the result, since libical's strings die with the tree when this
// returns.
std::expected<CalendarEvent, calendar_read_error> first_event(Component root) {
    icalcomponent* calendar = calendar_of(root.get());
    if (!calendar) return std::unexpected(calendar_read_error::not_a_calendar);
    icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
    if (!event) return std::unexpected(calendar_read_error::no_event);
    CalendarEvent out;
    out.uid = text_of(icalcomponent_get_uid(event));
    // Without a UID the event cannot be found again to answer it.
    if (out.uid.empty()) return std::unexpected(calendar_read_error::event_without_uid);
    out.summary = text_of(icalcomponent_get_summary(event));
    out.location = text_of(icalcomponent_get_location(event));
    out.organizer = organizer_of(event);
    // METHOD is a property of the calendar, not of the event, so it is asked of the outer
    // component.
    icalproperty_method method = icalcomponent_get_method(calendar);
    if (method != ICAL_METHOD_NONE) out.method = text_of(icalproperty_method_to_string(method));
    out.sequence = icalcomponent_get_sequence(event);
    icaltimetype start = icalcomponent_get_dtstart(event);
    // A start that is a date without a time marks an all-day event. With no start at all, all_day
    // is false and start stays empty.
    out.all_day = !icaltime_is_null_time(start) && start.is_date;
    out.start = time_of(start);
    // libical works the end out from DURATION when the event has no DTEND.
    out.end = time_of(icalcomponent_get_dtend(event));
    return out;
}

// Matches the callback libical expects: fgets leaves room for the closing zero and answers null at
// the end of the file, which ends the parse.
char* read_line(char* line, size_t size, void* file) { return std::fgets(line, static_cast<int>(size), static_cast<std::FILE*>(file)); }
}  // namespace

std::string describe(calendar_read_error error) {
    switch (error) {
        case calendar_read_error::unreadable_file: return "the calendar file cannot be read";
        case calendar_read_error::too_large: return "the calendar file is too large";
        case calendar_read_error::not_a_calendar: return "not an iCalendar file";
        case calendar_read_error::no_event: return "the calendar holds no event";
        case calendar_read_error::event_without_uid: return "the event has no UID";
    }
    return "unknown calendar error";
}

std::expected<CalendarEvent, calendar_read_error> read_calendar_event(std::string_view text) {
    make_errors_non_fatal();
    // A string_view need not end in a zero, so the text is copied first.
    std::string terminated(text);  // libical reads a C string
    return first_event(Component(icalparser_parse_string(terminated.c_str())));
}

std::expected<CalendarEvent, calendar_read_error> read_calendar_event_file(const std::filesystem::path& path) {
    make_errors_non_fatal();
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec) return std::unexpected(calendar_read_error::unreadable_file);
    // Checked before the file is opened, so an oversized file is never parsed; one of exactly the
    // limit still is.
    if (size > max_calendar_file_bytes) return std::unexpected(calendar_read_error::too_large);
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rbe"));
    if (!file) return std::unexpected(calendar_read_error::unreadable_file);
    // Declared after the file so that it is destroyed first: the parser holds a plain pointer to
    // the open file.
    std::unique_ptr<icalparser, ParserFree> parser(icalparser_new());
    icalparser_set_gen_data(parser.get(), file.get());
    return first_event(Component(icalparser_parse(parser.get(), read_line)));
}

}  // namespace vantor
