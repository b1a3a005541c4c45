/*
 * Works out how many quota units a Gmail call costs from its path and HTTP method alone. The path
 * is cut into segments after the user id, method_name turns those into a dotted name, and units
 * looks that name up in the cost table. The names built here and the table's keys must therefore
 * agree letter for letter. For "/gmail/v1/users/me/messages/abc/modify" the segments are messages,
 * abc, modify, the name is "messages.modify" and the cost is 5.
 */
#include "GmailQuota.h"

#include <map>
#include <set>

namespace vantor::gmail_quota {

namespace {

// Gmail's published costs per method.
const std::map<std::string, int>& cost_table() {
    // Built once, on first use, and shared by later calls. A name missing here is not an error: it
    // costs unknown_method_units.
    static const std::map<std::string, int> table{
        {"drafts.create", 10},         {"drafts.delete", 10},           {"drafts.get", 5},
        {"drafts.list", 5},            {"drafts.send", 100},            {"drafts.update", 15},
        {"getProfile", 1},             {"history.list", 2},             {"labels.create", 5},
        {"labels.delete", 5},          {"labels.get", 1},               {"labels.list", 1},
        {"labels.update", 5},          {"labels.patch", 5},             {"messages.attachments.get", 5},
        {"messages.batchDelete", 50},  {"messages.batchModify", 50},    {"messages.delete", 10},
        {"messages.get", 5},           {"messages.list", 5},            {"messages.modify", 5},
        {"messages.send", 100},        {"messages.trash", 5},           {"messages.untrash", 5},
        {"messages.import", 25},       {"messages.insert", 25},         {"settings.sendAs.get", 1},
        {"settings.sendAs.list", 1},   {"settings.sendAs.patch", 100},  {"settings.sendAs.update", 100},
        {"threads.delete", 20},        {"threads.get", 10},             {"threads.list", 10},
        {"threads.modify", 10},        {"threads.trash", 10},           {"threads.untrash", 10},
    };
    return table;
}

// A Gmail method the table does not know is charged like a plain get.
constexpr int unknown_method_units = 5;

// Path words that name an action on a collection rather than an item of it.
const std::set<std::string>& collection_actions() {
    // Without this set "messages/send" would read as an item with the id "send", be named
    // "messages.get" and cost 5 instead of 100.
    static const std::set<std::string> actions{"send", "batchModify", "batchDelete", "import"};
    return actions;
}

// The marker may stand anywhere in the path, so absolute URLs work too. Segments stay
// percent-encoded.
std::vector<std::string> segments_after_user(const std::string& path) {
    static const std::string marker = "/gmail/v1/users/";
    std::size_t at = path.find(marker);
    if (at == std::string::npos) return {};
    std::string rest = path.substr(at + marker.size());
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::vector<std::string> segments;
    std::size_t start = 0;
    // Empty pieces are skipped, so a doubled or trailing slash adds no segment.
    while (start <= rest.size()) {
        std::size_t slash = rest.find('/', start);
        if (slash == std::string::npos) slash = rest.size();
        if (slash > start) segments.push_back(rest.substr(start, slash - start));
        start = slash + 1;
    }
    // A path that ends at the user id leaves nothing here, which gives an empty name and a cost of
    // 0.
    if (!segments.empty()) segments.erase(segments.begin());  // the user id
    return segments;
}

std::string item_verb(const std::string& http_method) {
    if (http_method == "DELETE") return "delete";
    if (http_method == "PUT") return "update";
    if (http_method == "PATCH") return "patch";
    return "get";
}

}  // namespace

std::string method_name(const GoogleRequest& request) {
    auto segments = segments_after_user(request.path);
    if (segments.empty()) return {};
    if (segments[0] == "profile") return "getProfile";
    if (segments[0] == "history") return "history.list";
    std::string resource = segments[0];
    std::size_t first = 1;
    // Settings have one more level: "settings/sendAs/x" becomes the resource "settings.sendAs"
    // with the rest starting at x.
    if (resource == "settings" && segments.size() > 1) {
        resource += "." + segments[1];
        first = 2;
    }
    std::vector<std::string> rest(segments.begin() + static_cast<std::ptrdiff_t>(first), segments.end());
    // No id or action follows the collection, so a GET lists it and another method adds to it.
    if (rest.empty()) {
        if (request.method == "GET") return resource + ".list";
        return resource + (resource == "messages" ? ".insert" : ".create");
    }
    if (rest.size() == 1) {
        if (collection_actions().contains(rest[0])) return resource + "." + rest[0];
        return resource + "." + item_verb(request.method);
    }
    // The segment after an id is normally the action, but attachments are a nested collection
    // whose name needs ".get" added.
    if (rest[1] == "attachments") return resource + ".attachments.get";
    return resource + "." + rest[1];
}

int units(const GoogleRequest& request) {
    std::string name = method_name(request);
    if (name.empty()) return 0;
    auto it = cost_table().find(name);
    return it == cost_table().end() ? unknown_method_units : it->second;
}

// Two messages.get and one messages.send come to 5 + 5 + 100 = 110; an empty batch costs 0.
int units(const std::vector<GoogleRequest>& calls) {
    int total = 0;
    for (const auto& call : calls) total += units(call);
    return total;
}

}  // namespace vantor::gmail_quota
