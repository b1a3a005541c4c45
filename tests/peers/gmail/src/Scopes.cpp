/*
 * Decides whether a token's blank-separated scopes cover a named API call, and whether they
 * contain one given scope. Both questions first split the grant into a set of full scope names, so
 * short and long spellings compare equal. For a call, that set is held against a table row of
 * alternatives, of which one is enough; the metadata scope is weighed last because its answer also
 * depends on the request. A call with no row is allowed, so a new route stays open to any token
 * until it gets one.
 */
#include "Scopes.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace vantor::testpeer {

namespace {

// Must stay above the constants built from it: within one source file these strings are
// initialised from top to bottom.
const std::string kAuth = "https://www.googleapis.com/auth/";
const std::string kMail = "https://mail.google.com/";
const std::string kModify = kAuth + "gmail.modify";
const std::string kReadonly = kAuth + "gmail.readonly";
const std::string kMetadata = kAuth + "gmail.metadata";
const std::string kCompose = kAuth + "gmail.compose";
const std::string kSend = kAuth + "gmail.send";
const std::string kLabels = kAuth + "gmail.labels";
const std::string kSettingsBasic = kAuth + "gmail.settings.basic";
const std::string kCalendar = kAuth + "calendar";
const std::string kCalendarReadonly = kAuth + "calendar.readonly";
const std::string kEvents = kAuth + "calendar.events";
const std::string kEventsReadonly = kAuth + "calendar.events.readonly";

using Scopes = std::vector<std::string>;

// Each row lists alternatives, not a set that must be held together. The tables are static locals,
// built on the first call and shared afterwards.
const std::map<std::string, Scopes>& required() {
    static const Scopes read{kMail, kModify, kReadonly, kMetadata};
    // Same as `read` but without the metadata scope, because attachments are message content.
    static const Scopes read_content{kMail, kModify, kReadonly};
    static const Scopes change{kMail, kModify};
    static const Scopes drafts{kMail, kModify, kCompose};
    static const Scopes drafts_read{kMail, kModify, kCompose, kReadonly};
    static const Scopes label_read{kMail, kModify, kReadonly, kMetadata, kLabels};
    static const Scopes label_change{kMail, kModify, kLabels};
    static const Scopes events_read{kCalendar, kCalendarReadonly, kEvents, kEventsReadonly};
    static const Scopes events_change{kCalendar, kEvents};
    static const std::map<std::string, Scopes> table{
        {"getProfile", {kMail, kModify, kReadonly, kMetadata, kCompose}},
        {"labels.list", label_read},           {"labels.get", label_read},
        {"labels.create", label_change},       {"labels.update", label_change},
        {"labels.patch", label_change},        {"labels.delete", label_change},
        {"messages.list", read},               {"messages.get", read},
        {"threads.list", read},                {"threads.get", read},
        {"history.list", read},                {"messages.attachments.get", read_content},
        {"messages.modify", change},           {"messages.batchModify", change},
        {"messages.trash", change},            {"messages.untrash", change},
        {"threads.modify", change},            {"threads.trash", change},
        {"threads.untrash", change},           {"messages.delete", {kMail}},
        {"messages.batchDelete", {kMail}},     {"threads.delete", {kMail}},
        {"messages.send", {kMail, kModify, kCompose, kSend}},
        {"drafts.list", drafts_read},          {"drafts.get", drafts_read},
        {"drafts.create", drafts},             {"drafts.update", drafts},
        {"drafts.delete", drafts},             {"drafts.send", drafts},
        {"settings.sendAs.list", {kMail, kModify, kReadonly, kSettingsBasic}},
        {"settings.sendAs.get", {kMail, kModify, kReadonly, kSettingsBasic}},
        {"settings.sendAs.patch", {kSettingsBasic}},
        {"settings.sendAs.update", {kSettingsBasic}},
        {"events.list", events_read},          {"events.get", events_read},
        {"events.patch", events_change},       {"events.update", events_change},
    };
    return table;
}

// "email" and "profile" are short names of the userinfo scopes.
std::string full_scope(std::string scope) {
    // Other names, such as "openid", pass unchanged. "email" becomes the kAuth prefix followed by
    // "userinfo.email".
    if (scope == "email" || scope == "profile") return kAuth + "userinfo." + scope;
    return scope;
}

// Repeated scopes collapse in the set, and so do the short and long forms of the same one.
std::set<std::string> split(std::string_view granted) {
    std::set<std::string> out;
    std::istringstream in{std::string(granted)};
    for (std::string s; in >> s;) out.insert(full_scope(std::move(s)));
    return out;
}

}  // namespace

// Compares whole names and knows no hierarchy: a grant of "calendar" doesn't count as holding
// "calendar.readonly". Calls where a wider scope should do have to list it in required().
bool has_scope(std::string_view granted, std::string_view scope) {
    return split(granted).count(full_scope(std::string(scope))) > 0;
}

bool scope_allows(std::string_view granted, const std::string& method, const PeerRequest& req) {
    auto it = required().find(method);
    if (it == required().end()) return true;
    auto have = split(granted);
    // Metadata is passed over here because it doesn't settle the matter alone. A stronger scope
    // held beside it wins, whatever the request asks for.
    for (const auto& s : it->second)
        if (s != kMetadata && have.count(s)) return true;
    // Holding the metadata scope is no help for a call whose row leaves it out, such as
    // messages.modify.
    bool metadata_listed = std::find(it->second.begin(), it->second.end(), kMetadata) != it->second.end();
    if (!metadata_listed || !have.count(kMetadata)) return false;
    // The metadata scope reads ids, labels and headers: no search and no message bodies.
    std::string format = req.param("format").value_or("full");
    return !req.param("q") && format != "full" && format != "raw";
}

}  // namespace vantor::testpeer
