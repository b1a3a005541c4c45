// Calendar events: the invitations of the mailbox become events that events.list finds by
// iCalUID and events.patch answers (attendees' responseStatus).
#include "Codec.h"
#include "ServerImpl.h"

namespace vantor::testpeer {

namespace {

using Impl = GmailTestServer::Impl;

// One unfolded content line. Parameters stay in a list in their original order, and duplicates are
// kept.
struct IcalLine {
    std::string name;                                   // upper case
    std::vector<std::pair<std::string, std::string>> params;  // names upper case
    std::string value;
};

std::vector<IcalLine> ical_lines(const std::string& text) {
    // Unfold: a line break followed by a blank continues the line.
    std::vector<std::string> raw;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        std::string line = text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Only the first blank is removed, since it is just the fold mark: "SUMM" followed by "
        // ARY:x" becomes "SUMMARY:x". A blank-led line at the very start has nothing to join and
        // stands alone.
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !raw.empty()) raw.back() += line.substr(1);
        else raw.push_back(line);
        if (eol == std::string::npos) break;
        pos = eol + 1;
    }
    std::vector<IcalLine> out;
    for (const auto& l : raw) {
        // The value starts at the first ':' outside quotes.
        bool quoted = false;
        std::size_t colon = std::string::npos;
        for (std::size_t i = 0; i < l.size(); ++i) {
            if (l[i] == '"') quoted = !quoted;
            if (l[i] == ':' && !quoted) {
                colon = i;
                break;
            }
        }
        // Lines without a separator, empty ones included, are skipped silently.
        if (colon == std::string::npos) continue;
        IcalLine il;
        il.value = l.substr(colon + 1);
        std::string head = l.substr(0, colon);
        std::size_t semi = head.find(';');
        il.name = codec::lower(head.substr(0, semi));
        for (char& ch : il.name) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        // Each round takes the text between two semicolons; the last parameter runs to the end of
        // the head. One without '=' is dropped.
        while (semi != std::string::npos) {
            std::size_t next = head.find(';', semi + 1);
            std::string p = head.substr(semi + 1, next == std::string::npos ? std::string::npos : next - semi - 1);
            std::size_t eq = p.find('=');
            if (eq != std::string::npos) {
                std::string k = p.substr(0, eq), v = p.substr(eq + 1);
                for (char& ch : k) ch = char(std::toupper(static_cast<unsigned char>(ch)));
                // The quotes only protect separators in the source, so they are not part of the
                // value.
                if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
                il.params.emplace_back(k, v);
            }
            semi = next;
        }
        out.push_back(std::move(il));
    }
    return out;
}

// The first match wins. The name must be given in upper case, as ical_lines stores it; a missing
// parameter gives an empty string.
std::string param(const IcalLine& l, const std::string& name) {
    for (const auto& [k, v] : l.params)
        if (k == name) return v;
    return {};
}

std::string mailto(const std::string& v) { return codec::lower(codec::istarts_with(v, "mailto:") ? v.substr(7) : v); }

// "20240110T100000Z" -> "2024-01-10T10:00:00Z"; "20240110" -> "2024-01-10".
std::string ical_time(const std::string& v) {
    // Length alone decides: 8 to 14 characters are cut as a date, 15 or more as date and time, and
    // anything shorter is returned unchanged.
    if (v.size() >= 8 && v.size() < 15) return v.substr(0, 4) + "-" + v.substr(4, 2) + "-" + v.substr(6, 2);
    if (v.size() >= 15)
        return v.substr(0, 4) + "-" + v.substr(4, 2) + "-" + v.substr(6, 2) + "T" + v.substr(9, 2) + ":" + v.substr(11, 2) +
               ":" + v.substr(13, 2) + "Z";
    return v;
}

// Translates the invitation's spelling into the API's, ignoring case. An absent PARTSTAT or any
// other value, such as DELEGATED, becomes needsAction.
std::string status_of(const std::string& partstat) {
    std::string p = codec::lower(partstat);
    if (p == "accepted") return "accepted";
    if (p == "declined") return "declined";
    if (p == "tentative") return "tentative";
    return "needsAction";
}

// Derives the id from the UID alone, with unsigned arithmetic that wraps at 64 bits. The same UID
// gives the same id, so an id a client already holds still finds the event after an updated
// invitation replaces it.
std::string event_id(const std::string& uid) {
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : uid) h = (h ^ c) * 1099511628211ULL;
    return "ev" + codec::hex_id(h);
}

// Walks the MIME tree depth first and gathers only leaves. The pointers refer into the given tree
// and must not outlive it.
void collect_calendars(const mime::Part& p, std::vector<const mime::Part*>& out) {
    if (p.parts.empty()) {
        if (p.mime_type == "text/calendar" || p.mime_type == "application/ics") out.push_back(&p);
        return;
    }
    for (const auto& c : p.parts) collect_calendars(c, out);
}

// Ten characters is the length of "2024-01-10", the form ical_time gives all-day dates; every
// other length is sent as dateTime.
json time_json(const std::string& t) {
    if (t.size() == 10) return {{"date", t}};
    return {{"dateTime", t}};
}

// The flags organizer and self appear only when true, and empty names, descriptions and locations
// are left out. self is worked out for the asking account on each call and is not stored.
json event_json(const Account& acc, const CalendarEvent& e) {
    json attendees = json::array();
    for (const auto& a : e.attendees) {
        json j{{"email", a.email}, {"responseStatus", a.response_status}};
        if (!a.display_name.empty()) j["displayName"] = a.display_name;
        if (a.organizer) j["organizer"] = true;
        if (codec::iequals(a.email, acc.email)) j["self"] = true;
        attendees.push_back(j);
    }
    json j{{"kind", "calendar#event"}, {"id", e.id}, {"status", e.status}, {"summary", e.summary},
           {"iCalUID", e.ical_uid}, {"sequence", e.sequence}, {"start", time_json(e.start)}, {"end", time_json(e.end)},
           {"organizer", {{"email", e.organizer}}}, {"attendees", attendees},
           {"htmlLink", "http://127.0.0.1/calendar/event?eid=" + e.id}};
    if (!e.description.empty()) j["description"] = e.description;
    if (!e.location.empty()) j["location"] = e.location;
    return j;
}

// Accepts only "primary" or the account's own address in any case; other calendars get 404. The
// handlers call it before they touch an event.
void check_calendar(const Call& c) {
    const std::string& id = c.groups[1];
    if (id != "primary" && !codec::iequals(id, c.account->email)) throw StoreError{404, "Not Found"};
}

// The reference points into acc.events, so it must not be used after that vector grows or shrinks.
CalendarEvent& event_or_throw(Account& acc, const std::string& id) {
    for (auto& e : acc.events)
        if (e.id == id) return e;
    throw StoreError{404, "Not Found"};
}

// Serves both PATCH and PUT, and in both cases a field missing from the body keeps its old value.
// The answer is the event as it stands after the change.
void change_event(Impl& s, Call& c) {
    check_calendar(c);
    CalendarEvent& e = event_or_throw(*c.account, c.groups[2]);
    json body = s.parse_body(c.req);
    if (body.contains("attendees")) {
        // Attendees are replaced as a whole, not merged: sending one of three leaves one. The new
        // list is built aside, so a wrongly typed entry that makes value() throw leaves the old
        // list in place.
        std::vector<Attendee> list;
        for (const auto& ja : body["attendees"]) {
            Attendee a;
            a.email = codec::lower(ja.value("email", ""));
            a.display_name = ja.value("displayName", "");
            a.response_status = ja.value("responseStatus", "needsAction");
            a.organizer = ja.value("organizer", false);
            list.push_back(std::move(a));
        }
        e.attendees = std::move(list);
    }
    if (body.contains("summary")) e.summary = body["summary"].get<std::string>();
    if (body.contains("description")) e.description = body["description"].get<std::string>();
    if (body.contains("location")) e.location = body["location"].get<std::string>();
    if (body.contains("status")) e.status = body["status"].get<std::string>();
    s.send_json(c.res, event_json(*c.account, e));
}

}  // namespace

// Reads each calendar part line by line and keeps only what lies between BEGIN:VEVENT and
// END:VEVENT. Without that limit, the DTSTART of a time zone block would be taken for the event's
// start.
void Store::add_events_from(Account& acc, const mime::Part& payload) {
    std::vector<const mime::Part*> parts;
    collect_calendars(payload, parts);
    for (const auto* p : parts) {
        std::optional<CalendarEvent> ev;
        bool in_event = false;
        for (const auto& l : ical_lines(p->body)) {
            if (l.name == "BEGIN" && codec::iequals(l.value, "VEVENT")) {
                in_event = true;
                // Starts from a fresh event, so nothing carries over from an earlier VEVENT in the
                // same part.
                ev.emplace();
                continue;
            }
            if (!in_event) continue;
            if (l.name == "END" && codec::iequals(l.value, "VEVENT")) {
                in_event = false;
                // An event without a UID is dropped, as it could be neither matched nor given an
                // id.
                if (ev && !ev->ical_uid.empty()) {
                    ev->id = event_id(ev->ical_uid);
                    bool replaced = false;
                    // A known UID overwrites the stored event in place, including attendee answers
                    // patched earlier, so a repeated invitation adds no second entry.
                    for (auto& existing : acc.events) {
                        if (existing.ical_uid == ev->ical_uid) {
                            existing = *ev;
                            replaced = true;
                        }
                    }
                    if (!replaced) acc.events.push_back(*ev);
                }
                continue;
            }
            // ev holds a value here, because in_event only becomes true together with emplace().
            if (l.name == "UID") ev->ical_uid = l.value;
            else if (l.name == "SUMMARY") ev->summary = l.value;
            else if (l.name == "DESCRIPTION") ev->description = l.value;
            else if (l.name == "LOCATION") ev->location = l.value;
            else if (l.name == "DTSTART") ev->start = ical_time(l.value);
            else if (l.name == "DTEND") ev->end = ical_time(l.value);
            else if (l.name == "SEQUENCE") ev->sequence = std::atoi(l.value.c_str());
            else if (l.name == "ORGANIZER") ev->organizer = mailto(l.value);
            else if (l.name == "ATTENDEE") {
                Attendee a;
                a.email = mailto(l.value);
                a.display_name = param(l, "CN");
                a.response_status = status_of(param(l, "PARTSTAT"));
                ev->attendees.push_back(std::move(a));
            }
        }
    }
    // Runs after parsing because ORGANIZER may follow the ATTENDEE lines. It covers all events of
    // the account, so organizer flags set through change_event are recomputed as well.
    for (auto& e : acc.events)
        for (auto& a : e.attendees) a.organizer = a.email == e.organizer;
}

void add_calendar_routes(std::vector<Route>& routes) {
    // The first group is the calendar and the second, where present, the event id. Neither can
    // contain a slash, so the list pattern and the single-event patterns cannot match the same
    // path.
    const std::string base = "^/calendar/v3/calendars/([^/]+)/events";
    routes.push_back({"GET", std::regex(base + "$"), "events.list", AuthKind::token, true, [](Impl& s, Call& c) {
                          check_calendar(c);
                          auto uid = c.req.param("iCalUID");
                          json items = json::array();
                          // Without iCalUID every event is listed. With it the match is exact and
                          // case-sensitive, and no match gives an empty list, not an error.
                          for (const auto& e : c.account->events)
                              if (!uid || e.ical_uid == *uid) items.push_back(event_json(*c.account, e));
                          s.send_json(c.res, {{"kind", "calendar#events"}, {"summary", c.account->email},
                                              {"timeZone", "UTC"}, {"items", items}});
                      }});
    routes.push_back({"GET", std::regex(base + "/([^/]+)$"), "events.get", AuthKind::token, true, [](Impl& s, Call& c) {
                          check_calendar(c);
                          s.send_json(c.res, event_json(*c.account, event_or_throw(*c.account, c.groups[2])));
                      }});
    routes.push_back({"PATCH", std::regex(base + "/([^/]+)$"), "events.patch", AuthKind::token, true, change_event});
    routes.push_back({"PUT", std::regex(base + "/([^/]+)$"), "events.update", AuthKind::token, true, change_event});
}

}  // namespace vantor::testpeer
