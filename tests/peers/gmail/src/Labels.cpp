// users.labels, the profile and users.settings.sendAs.
#include "Codec.h"
#include "ServerImpl.h"

#include <algorithm>
#include <set>

namespace vantor::testpeer {

namespace {


// The colours Gmail's palette offers; any other is refused.
constexpr std::string_view kPalette[] = {
    "#000000", "#434343", "#666666", "#999999", "#cccccc", "#efefef", "#f3f3f3", "#ffffff", "#fb4c2f", "#ffad47",
    "#fad165", "#16a766", "#43d692", "#4a86e8", "#a479e2", "#f691b3", "#f6c5be", "#ffe6c7", "#fef1d1", "#b9e4d0",
    "#c6f3de", "#c9daf8", "#e4d7f5", "#fcdee8", "#efa093", "#ffd6a2", "#fce8b3", "#89d3b2", "#a0eac9", "#a4c2f4",
    "#d0bcf1", "#fbc8d9", "#e66550", "#ffbc6b", "#fcda83", "#44b984", "#68dfa9", "#6d9eeb", "#b694e8", "#f7a7c0",
    "#cc3a21", "#eaa041", "#f2c960", "#149e60", "#3dc789", "#3c78d8", "#8e63ce", "#e07798", "#ac2b16", "#cf8933",
    "#d5ae49", "#0b804b", "#2a9c68", "#285bac", "#653e9b", "#b65775", "#822111", "#a46a21", "#aa8831", "#076239",
    "#1a764d", "#1c4587", "#41236d", "#83334c", "#464646", "#e7e7e7", "#0d3472", "#b6cff5", "#0d3b44", "#98d7e4",
    "#3d188e", "#e3d7ff", "#711a36", "#fbd3e0", "#8a1c0a", "#f2b2a8", "#7a2e0b", "#ffc8af", "#7a4706", "#ffdeb5",
    "#594c05", "#fbe983", "#684e07", "#fdedc1", "#0b4f30", "#b3efd3", "#04502e", "#a2dcc1", "#c2c2c2", "#4986e7",
    "#2da2bb", "#b99aff", "#994a64", "#f691b2", "#ff7537", "#ffad46", "#662e37", "#ebdbde", "#cca6ac", "#094228",
    "#42d692", "#16a765",
};

// The table is all lower case, so the input is lowered first and "#FFFFFF" matches. An empty
// string is not in it and is refused.
bool in_palette(const std::string& color) {
    std::string c = codec::lower(color);
    return std::find(std::begin(kPalette), std::end(kPalette), c) != std::end(kPalette);
}

// The color of a create, update or patch body; both colours must be on the palette.
std::optional<LabelColor> color_of(const json& body) {
    // A missing color, a null and any other non-object all mean "no color given" here; the caller
    // decides whether that keeps or clears the old one.
    if (!body.contains("color") || !body["color"].is_object()) return std::nullopt;
    // A color with only one of its two fields is refused as well: the absent one becomes an empty
    // string, which the palette check below rejects.
    LabelColor c{body["color"].value("textColor", ""), body["color"].value("backgroundColor", "")};
    for (const auto* v : {&c.text_color, &c.background_color})
        if (!in_palette(*v))
            throw StoreError{400, "Label color " + *v + " is not on the allowed color palette", "invalidArgument"};
    return c;
}

// With replace set, fields absent from the body fall back to defaults: "show", "labelShow" and no
// color. Without it they keep their value. The name is the exception, since its fallback is the
// current name in both modes.
void apply_label_fields(Label& l, const json& body, bool replace) {
    if (replace || body.contains("name")) l.name = body.value("name", l.name);
    if (replace || body.contains("messageListVisibility"))
        l.message_list_visibility = body.value("messageListVisibility", std::string("show"));
    if (replace || body.contains("labelListVisibility"))
        l.label_list_visibility = body.value("labelListVisibility", std::string("labelShow"));
    // A null color clears the label's color only when replacing; in a patch it counts as not given
    // and the old color stays.
    if (auto color = color_of(body)) l.color = std::move(color);
    else if (replace) l.color.reset();
}

// Shared by PATCH (replace false) and PUT (replace true). Lookup, system label and name checks all
// come before the first write to the label, so a request they refuse leaves it untouched.
void change_label(GmailTestServer::Impl& s, Call& c, bool replace) {
    Label* l = c.account->find_label(c.groups[2]);
    if (!l) throw StoreError{404, "Requested entity was not found."};
    if (l->system) throw StoreError{400, "Invalid update request"};
    json body = s.parse_body(c.req);
    // Only a replacing request must carry a name; a patch may leave it out and change just the
    // color or a visibility.
    if (replace && body.value("name", std::string()).empty()) throw StoreError{400, "Invalid label name"};
    if (body.contains("name")) {
        const Label* other = c.account->find_label_by_name(body["name"].get<std::string>());
        // Finding the label itself is no conflict, so a client may send back the unchanged name
        // along with other edits.
        if (other && other != l) throw StoreError{409, "Label name exists or conflicts"};
    }
    apply_label_fields(*l, body, replace);
    s.send_json(c.res, label_json(*c.account, *l, false));
}

// The primary address reports isPrimary and leaves out the alias fields; the others report
// treatAsAlias and always count as verified.
json send_as_json(const SendAs& a) {
    json j{{"sendAsEmail", a.email},
           {"displayName", a.display_name},
           {"replyToAddress", a.reply_to},
           {"signature", a.signature},
           {"isDefault", a.is_default}};
    if (a.is_primary) {
        j["isPrimary"] = true;
    } else {
        j["treatAsAlias"] = a.treat_as_alias;
        j["verificationStatus"] = "accepted";
    }
    return j;
}

// The address is compared without regard to case. The reference points into the account's own
// list, so edits through it change the account, and it must not be kept across an insertion or
// removal there.
SendAs& send_as_or_throw(Account& acc, const std::string& email) {
    for (auto& a : acc.send_as)
        if (codec::iequals(a.email, email)) return a;
    throw StoreError{404, "Requested entity was not found."};
}

// Handles both PATCH and PUT, and in both cases a field absent from the body keeps its value.
void change_send_as(GmailTestServer::Impl& s, Call& c) {
    SendAs& a = send_as_or_throw(*c.account, c.groups[2]);
    json body = s.parse_body(c.req);
    if (body.contains("displayName")) a.display_name = body["displayName"].get<std::string>();
    if (body.contains("replyToAddress")) a.reply_to = body["replyToAddress"].get<std::string>();
    if (body.contains("signature")) a.signature = body["signature"].get<std::string>();
    // For the primary address treatAsAlias is skipped silently rather than refused, in line with
    // send_as_json, which does not report it there.
    if (body.contains("treatAsAlias") && !a.is_primary) a.treat_as_alias = body["treatAsAlias"].get<bool>();
    // Only true has an effect. Sending false does not clear the flag, so a request cannot leave
    // the account without a default; the default moves when another address claims it.
    if (body.value("isDefault", false)) {
        // The loop clears the flag on this address too, so it has to run before the flag is set
        // below.
        for (auto& other : c.account->send_as) other.is_default = false;
        a.is_default = true;
    }
    s.send_json(c.res, send_as_json(a));
}

}  // namespace

// Counters are optional because they cost a pass over every message in the account. Visibilities
// that are empty and a color that is unset are left out of the answer instead of being sent as
// blanks.
json label_json(const Account& acc, const Label& l, bool with_counters) {
    json j{{"id", l.id}, {"name", l.name}, {"type", l.system ? "system" : "user"}};
    if (!l.message_list_visibility.empty()) j["messageListVisibility"] = l.message_list_visibility;
    if (!l.label_list_visibility.empty()) j["labelListVisibility"] = l.label_list_visibility;
    if (l.color) j["color"] = {{"textColor", l.color->text_color}, {"backgroundColor", l.color->background_color}};
    if (!with_counters) return j;
    int total = 0, unread = 0;
    // Sets, so that a thread counts once however many of its messages carry the label. Three
    // labelled messages in one thread, two of them unread, give messagesTotal 3, messagesUnread 2,
    // threadsTotal 1 and threadsUnread 1.
    std::set<std::uint64_t> threads, unread_threads;
    for (const auto& [id, m] : acc.messages) {
        if (!m.has(l.id)) continue;
        ++total;
        threads.insert(m.thread_id);
        // Unread is judged among the labelled messages only; an unread message without this label
        // does not make its thread count as unread here.
        if (m.has("UNREAD")) {
            ++unread;
            unread_threads.insert(m.thread_id);
        }
    }
    j["messagesTotal"] = total;
    j["messagesUnread"] = unread;
    j["threadsTotal"] = threads.size();
    j["threadsUnread"] = unread_threads.size();
    return j;
}

// Only labels.get asks for the counters. The list leaves them out, which spares it one scan of the
// mailbox per label.
void add_label_routes(std::vector<Route>& routes) {
    using Impl = GmailTestServer::Impl;
    routes.push_back({"GET", user_path("/labels$"), "labels.list", AuthKind::gmail, true, [](Impl& s, Call& c) {
                          json labels = json::array();
                          for (const auto& l : c.account->labels) labels.push_back(label_json(*c.account, l, false));
                          s.send_json(c.res, {{"labels", labels}});
                      }});
    routes.push_back({"POST", user_path("/labels$"), "labels.create", AuthKind::gmail, true, [](Impl& s, Call& c) {
                          json body = s.parse_body(c.req);
                          // color_of runs while the arguments are evaluated, so a color off the
                          // palette throws before create_label is entered and no label is made.
                          // Missing visibilities are passed on as empty strings.
                          Label& l = s.store.create_label(*c.account, body.value("name", std::string()), color_of(body),
                                                          body.value("messageListVisibility", std::string()),
                                                          body.value("labelListVisibility", std::string()));
                          s.send_json(c.res, label_json(*c.account, l, false));
                      }});
    routes.push_back({"GET", user_path("/labels/([^/]+)$"), "labels.get", AuthKind::gmail, true, [](Impl& s, Call& c) {
                          const Label* l = c.account->find_label(c.groups[2]);
                          if (!l) throw StoreError{404, "Requested entity was not found."};
                          s.send_json(c.res, label_json(*c.account, *l, true));
                      }});
    routes.push_back({"PATCH", user_path("/labels/([^/]+)$"), "labels.patch", AuthKind::gmail, true,
                      [](Impl& s, Call& c) { change_label(s, c, false); }});
    routes.push_back({"PUT", user_path("/labels/([^/]+)$"), "labels.update", AuthKind::gmail, true,
                      [](Impl& s, Call& c) { change_label(s, c, true); }});
    routes.push_back({"DELETE", user_path("/labels/([^/]+)$"), "labels.delete", AuthKind::gmail, true, [](Impl& s, Call& c) {
                          s.store.delete_label(*c.account, c.groups[2]);
                          // With status 204 and an empty body the HTTP front end sets no content
                          // at all, so both lines are needed for a bare answer.
                          c.res.status = 204;
                          c.res.body.clear();
                      }});
}

void add_profile_and_settings_routes(std::vector<Route>& routes) {
    using Impl = GmailTestServer::Impl;
    routes.push_back({"GET", user_path("/profile$"), "getProfile", AuthKind::gmail, true, [](Impl& s, Call& c) {
                          s.send_json(c.res, {{"emailAddress", c.account->email},
                                              {"messagesTotal", c.account->messages.size()},
                                              {"threadsTotal", c.account->threads.size()},
                                              {"historyId", std::to_string(c.account->history_id)}});
                      }});
    routes.push_back({"GET", user_path("/settings/sendAs$"), "settings.sendAs.list", AuthKind::gmail, true,
                      [](Impl& s, Call& c) {
                          json list = json::array();
                          for (const auto& a : c.account->send_as) list.push_back(send_as_json(a));
                          s.send_json(c.res, {{"sendAs", list}});
                      }});
    routes.push_back({"GET", user_path("/settings/sendAs/([^/]+)$"), "settings.sendAs.get", AuthKind::gmail, true,
                      [](Impl& s, Call& c) { s.send_json(c.res, send_as_json(send_as_or_throw(*c.account, c.groups[2]))); }});
    routes.push_back({"PATCH", user_path("/settings/sendAs/([^/]+)$"), "settings.sendAs.patch", AuthKind::gmail, true,
                      change_send_as});
    routes.push_back({"PUT", user_path("/settings/sendAs/([^/]+)$"), "settings.sendAs.update", AuthKind::gmail, true,
                      change_send_as});
}

}  // namespace vantor::testpeer
