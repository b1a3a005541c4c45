/*
 * Builds a CalendarEvent from event JSON through a ResourceReader; a missing id fails the parse,
 * while other absent fields are left empty or false.
 */
#include "CalendarEvent.h"

namespace vantor::gmail {

namespace {
// dateTime wins when both keys are present; an absent object, or one with neither key, gives
// nothing.
std::optional<std::string> when(const ResourceReader& r, const char* key) {
    auto o = r.object(key);
    if (!o) return std::nullopt;
    if (auto t = o->text("dateTime")) return t;
    return o->text("date");
}
}  // namespace

Parsed<CalendarEvent> CalendarEvent::from_json(const nlohmann::json& json) {
    return parse_resource<CalendarEvent>(json, "event", [](const ResourceReader& r) {
        CalendarEvent e;
        auto id = r.text("id");
        // fail must not return here, as the next line reads id unchecked.
        if (!id) r.fail("id", "missing");
        e.id = *id;
        e.ical_uid = r.text("iCalUID");
        e.status = r.text("status");
        e.summary = r.text("summary");
        e.start = when(r, "start");
        e.end = when(r, "end");
        if (auto organizer = r.object("organizer")) e.organizer_email = organizer->text("email");
        if (auto attendees = r.objects("attendees")) {
            for (auto& a : *attendees) {
                // An absent flag counts as false, so self and organizer need no third state.
                e.attendees.push_back({a.text("email"), a.text("displayName"), a.text("responseStatus"),
                                       a.flag("self").value_or(false), a.flag("organizer").value_or(false)});
            }
        }
        return e;
    });
}

}  // namespace vantor::gmail
