// users.labels, the profile and users.settings.sendAs.
#include "Codec.h"
#include "ServerImpl.h"

#include <set>

namespace vantor::testpeer {

namespace {

const char* kUser = "^/gmail/v1/users/([^/]+)";

std::regex path(const std::string& tail) { return std::regex(std::string(kUser) + tail); }

void apply_label_fields(Label& l, const json& body, bool replace) {
    if (replace || body.contains("name")) l.name = body.value("name", l.name);
    if (replace || body.contains("messageListVisibility"))
        l.message_list_visibility = body.value("messageListVisibility", std::string("show"));
    if (replace || body.contains("labelListVisibility"))
        l.label_list_visibility = body.value("labelListVisibility", std::string("labelShow"));
    if (body.contains("color") && body["color"].is_object())
        l.color = LabelColor{body["color"].value("textColor", ""), body["color"].value("backgroundColor", "")};
    else if (replace)
        l.color.reset();
}

void change_label(GmailTestServer::Impl& s, Call& c, bool replace) {
    Label* l = c.account->find_label(c.groups[2]);
    if (!l) throw StoreError{404, "Requested entity was not found."};
    if (l->system) throw StoreError{400, "Invalid update request"};
    json body = s.parse_body(c.req);
    if (replace && body.value("name", std::string()).empty()) throw StoreError{400, "Invalid label name"};
    if (body.contains("name")) {
        const Label* other = c.account->find_label_by_name(body["name"].get<std::string>());
        if (other && other != l) throw StoreError{409, "Label name exists or conflicts"};
    }
    apply_label_fields(*l, body, replace);
    s.send_json(c.res, label_json(*c.account, *l));
}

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

SendAs& send_as_or_throw(Account& acc, const std::string& email) {
    for (auto& a : acc.send_as)
        if (codec::iequals(a.email, email)) return a;
    throw StoreError{404, "Requested entity was not found."};
}

void change_send_as(GmailTestServer::Impl& s, Call& c) {
    SendAs& a = send_as_or_throw(*c.account, c.groups[2]);
    json body = s.parse_body(c.req);
    if (body.contains("displayName")) a.display_name = body["displayName"].get<std::string>();
    if (body.contains("replyToAddress")) a.reply_to = body["replyToAddress"].get<std::string>();
    if (body.contains("signature")) a.signature = body["signature"].get<std::string>();
    if (body.contains("treatAsAlias") && !a.is_primary) a.treat_as_alias = body["treatAsAlias"].get<bool>();
    if (body.value("isDefault", false)) {
        for (auto& other : c.account->send_as) other.is_default = false;
        a.is_default = true;
    }
    s.send_json(c.res, send_as_json(a));
}

}  // namespace

json label_json(const Account& acc, const Label& l) {
    json j{{"id", l.id}, {"name", l.name}, {"type", l.system ? "system" : "user"}};
    if (!l.message_list_visibility.empty()) j["messageListVisibility"] = l.message_list_visibility;
    if (!l.label_list_visibility.empty()) j["labelListVisibility"] = l.label_list_visibility;
    if (l.color) j["color"] = {{"textColor", l.color->text_color}, {"backgroundColor", l.color->background_color}};
    int total = 0, unread = 0;
    std::set<std::uint64_t> threads, unread_threads;
    for (const auto& [id, m] : acc.messages) {
        if (!m.has(l.id)) continue;
        ++total;
        threads.insert(m.thread_id);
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

void add_label_routes(std::vector<Route>& routes) {
    using Impl = GmailTestServer::Impl;
    routes.push_back({"GET", path("/labels$"), "labels.list", AuthKind::gmail, true, [](Impl& s, Call& c) {
                          json labels = json::array();
                          for (const auto& l : c.account->labels) labels.push_back(label_json(*c.account, l));
                          s.send_json(c.res, {{"labels", labels}});
                      }});
    routes.push_back({"POST", path("/labels$"), "labels.create", AuthKind::gmail, true, [](Impl& s, Call& c) {
                          json body = s.parse_body(c.req);
                          std::optional<LabelColor> color;
                          if (body.contains("color") && body["color"].is_object())
                              color = LabelColor{body["color"].value("textColor", ""),
                                                 body["color"].value("backgroundColor", "")};
                          Label& l = s.store.create_label(*c.account, body.value("name", std::string()), color,
                                                          body.value("messageListVisibility", std::string()),
                                                          body.value("labelListVisibility", std::string()));
                          s.send_json(c.res, label_json(*c.account, l));
                      }});
    routes.push_back({"GET", path("/labels/([^/]+)$"), "labels.get", AuthKind::gmail, true, [](Impl& s, Call& c) {
                          const Label* l = c.account->find_label(c.groups[2]);
                          if (!l) throw StoreError{404, "Requested entity was not found."};
                          s.send_json(c.res, label_json(*c.account, *l));
                      }});
    routes.push_back({"PATCH", path("/labels/([^/]+)$"), "labels.patch", AuthKind::gmail, true,
                      [](Impl& s, Call& c) { change_label(s, c, false); }});
    routes.push_back({"PUT", path("/labels/([^/]+)$"), "labels.update", AuthKind::gmail, true,
                      [](Impl& s, Call& c) { change_label(s, c, true); }});
    routes.push_back({"DELETE", path("/labels/([^/]+)$"), "labels.delete", AuthKind::gmail, true, [](Impl& s, Call& c) {
                          s.store.delete_label(*c.account, c.groups[2]);
                          c.res.status = 204;
                          c.res.body.clear();
                      }});
}

void add_profile_and_settings_routes(std::vector<Route>& routes) {
    using Impl = GmailTestServer::Impl;
    routes.push_back({"GET", path("/profile$"), "getProfile", AuthKind::gmail, true, [](Impl& s, Call& c) {
                          s.send_json(c.res, {{"emailAddress", c.account->email},
                                              {"messagesTotal", c.account->messages.size()},
                                              {"threadsTotal", c.account->threads.size()},
                                              {"historyId", std::to_string(c.account->history_id)}});
                      }});
    routes.push_back({"GET", path("/settings/sendAs$"), "settings.sendAs.list", AuthKind::gmail, true,
                      [](Impl& s, Call& c) {
                          json list = json::array();
                          for (const auto& a : c.account->send_as) list.push_back(send_as_json(a));
                          s.send_json(c.res, {{"sendAs", list}});
                      }});
    routes.push_back({"GET", path("/settings/sendAs/([^/]+)$"), "settings.sendAs.get", AuthKind::gmail, true,
                      [](Impl& s, Call& c) { s.send_json(c.res, send_as_json(send_as_or_throw(*c.account, c.groups[2]))); }});
    routes.push_back({"PATCH", path("/settings/sendAs/([^/]+)$"), "settings.sendAs.patch", AuthKind::gmail, true,
                      change_send_as});
    routes.push_back({"PUT", path("/settings/sendAs/([^/]+)$"), "settings.sendAs.update", AuthKind::gmail, true,
                      change_send_as});
}

}  // namespace vantor::testpeer
