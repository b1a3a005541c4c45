// users.history.
#include "Codec.h"
#include "ServerImpl.h"

#include <algorithm>

namespace vantor::testpeer {

namespace {

// Serves history.list, the feed a client polls to learn what changed in a mailbox since a history
// id it already holds. The handler validates the start id, prunes the account's records, filters
// the rest by type and label, and turns only the requested page into JSON. Two name tables keep
// the query's historyTypes values apart from the field names in the answer, so a new kind of
// record needs an entry in both.
const char* type_name(HistoryKind k) {
    switch (k) {
    case HistoryKind::message_added: return "messageAdded";
    case HistoryKind::message_deleted: return "messageDeleted";
    case HistoryKind::labels_added: return "labelAdded";
    case HistoryKind::labels_removed: return "labelRemoved";
    }
    return "";
}

const char* field_name(HistoryKind k) {
    switch (k) {
    case HistoryKind::message_added: return "messagesAdded";
    case HistoryKind::message_deleted: return "messagesDeleted";
    case HistoryKind::labels_added: return "labelsAdded";
    case HistoryKind::labels_removed: return "labelsRemoved";
    }
    return "";
}

// The message appears twice: bare ids under "messages", and with its labels inside the field named
// after the kind of change.
json record_json(const HistoryRecord& r) {
    json msg{{"id", codec::hex_id(r.message_id)}, {"threadId", codec::hex_id(r.thread_id)}};
    json full = msg;
    full["labelIds"] = r.message_labels;
    json change{{"message", full}};
    if (r.kind == HistoryKind::labels_added || r.kind == HistoryKind::labels_removed) change["labelIds"] = r.changed_labels;
    return {{"id", std::to_string(r.id)}, {"messages", json::array({msg})}, {field_name(r.kind), json::array({change})}};
}

}  // namespace

void add_history_routes(std::vector<Route>& routes) {
    using Impl = GmailTestServer::Impl;
    routes.push_back({"GET", std::regex("^/gmail/v1/users/([^/]+)/history$"), "history.list", AuthKind::gmail, true,
                      [](Impl& s, Call& c) {
                          auto start_text = c.req.param("startHistoryId");
                          if (!start_text) throw StoreError{400, "Missing required parameter: startHistoryId"};
                          auto start = codec::parse_u64(*start_text);
                          if (!start) throw StoreError{400, "Invalid startHistoryId"};
                          // Pruning can move the oldest kept id, so it has to run before the age
                          // check below.
                          s.store.prune_history(*c.account);
                          const Account& acc = *c.account;
                          if (*start < acc.oldest_history_id) throw StoreError{404, "Requested entity was not found."};
                          auto types = c.req.params_named("historyTypes");
                          auto label = c.req.param("labelId");
                          std::vector<const HistoryRecord*> hits;
                          for (const auto& r : acc.history) {
                              // The start id is exclusive: a client passing the last id it saw
                              // does not get that record again.
                              if (r.id <= *start) continue;
                              if (!types.empty() && std::find(types.begin(), types.end(), type_name(r.kind)) == types.end())
                                  continue;
                              // Either list may match, so a record that took the label off is
                              // still found through changed_labels when message_labels lacks it.
                              if (label && std::find(r.message_labels.begin(), r.message_labels.end(), *label) ==
                                               r.message_labels.end() &&
                                  std::find(r.changed_labels.begin(), r.changed_labels.end(), *label) == r.changed_labels.end())
                                  continue;
                              hits.push_back(&r);
                          }
                          std::size_t from = page_start(c.req), size = page_size(c.req, 100, 500);
                          json list = json::array();
                          for (std::size_t i = from; i < hits.size() && i < from + size; ++i) list.push_back(record_json(*hits[i]));
                          json out{{"historyId", std::to_string(acc.history_id)}};
                          if (!list.empty()) out["history"] = list;
                          // The token is the offset of the next page. With 250 hits and a size of
                          // 100, offset 100 yields token 200, and offset 200 yields the last 50
                          // and no token.
                          if (from + size < hits.size()) out["nextPageToken"] = std::to_string(from + size);
                          s.send_json(c.res, out);
                      }});
}

}  // namespace vantor::testpeer
