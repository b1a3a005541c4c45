// users.threads.
#include "Codec.h"
#include "ServerImpl.h"

#include <algorithm>

namespace vantor::testpeer {

namespace {


// Resolves a hex thread id to pointers into acc.messages, in the order the thread lists them. An
// id that does not parse gives 400, a well-formed one with no thread gives 404. The result is a
// separate vector, so callers may change or remove messages while looping over it.
std::vector<StoredMessage*> thread_or_throw(Account& acc, const std::string& id) {
    auto v = codec::parse_hex_id(id);
    if (!v) throw StoreError{400, "Invalid id value"};
    auto it = acc.threads.find(*v);
    if (it == acc.threads.end()) throw StoreError{404, "Requested entity was not found."};
    std::vector<StoredMessage*> out;
    for (auto mid : it->second) out.push_back(acc.find_message(mid));
    return out;
}

// The last change of any kind to the thread: a label change, a message added or removed.
std::uint64_t thread_history(const Account& acc, std::uint64_t thread_id) {
    // A thread without an entry yields 0, which thread_json and threads.list then send as the
    // historyId "0".
    auto it = acc.thread_history.find(thread_id);
    return it == acc.thread_history.end() ? 0 : it->second;
}

// Looks the thread up afresh on each call, so after a change it reports the current state. An
// empty format selects the short message form, for which headers is not used.
json thread_json(Account& acc, const std::string& id, const std::string& format, const std::vector<std::string>& headers) {
    auto msgs = thread_or_throw(acc, id);
    json list = json::array();
    for (auto* m : msgs) list.push_back(format.empty() ? short_message_json(*m) : message_json(*m, format, headers));
    // front() needs at least one message, so this relies on acc.threads holding no entry with an
    // empty id list.
    std::uint64_t tid = msgs.front()->thread_id;
    return {{"id", codec::hex_id(tid)}, {"historyId", std::to_string(thread_history(acc, tid))}, {"messages", list}};
}

// Applies f to each message and then answers with the thread in short form. The reply is built by
// a second lookup after the loop, so it shows the labels and history id that f left behind.
template <class F>
void for_each_message(GmailTestServer::Impl& s, Call& c, F&& f) {
    for (auto* m : thread_or_throw(*c.account, c.groups[2])) f(*m);
    s.send_json(c.res, thread_json(*c.account, c.groups[2], "", {}));
}

}  // namespace

// Each pattern ends in $ and the id part stops at a slash, so "/threads" does not catch
// "/threads/1a", and "/threads/1a" does not catch "/threads/1a/modify".
void add_thread_routes(std::vector<Route>& routes) {
    using Impl = GmailTestServer::Impl;
    routes.push_back({"GET", user_path("/threads$"), "threads.list", AuthKind::gmail, true, [](Impl& s, Call& c) {
                          auto q = parse_search(c.req.param("q").value_or(""));
                          auto labels = c.req.params_named("labelIds");
                          // Only the exact text "true" turns this on; a missing parameter or
                          // another spelling counts as false.
                          bool spam_trash = c.req.param("includeSpamTrash").value_or("false") == "true";
                          struct Hit {
                              std::uint64_t id;
                              std::int64_t newest;
                              std::vector<const StoredMessage*> msgs;
                          };
                          std::vector<Hit> hits;
                          // A thread is a hit when a single message meets the query and the label
                          // filter together. Conditions met only by different messages of the
                          // thread do not add up.
                          for (const auto& [tid, ids] : c.account->threads) {
                              auto msgs = c.account->thread_messages(tid);
                              bool any = std::any_of(msgs.begin(), msgs.end(), [&](const StoredMessage* m) {
                                  return matches(*q, *c.account, *m, labels, spam_trash);
                              });
                              if (!any) continue;
                              std::int64_t newest = 0;
                              for (auto* m : msgs) newest = std::max(newest, m->internal_date);
                              hits.push_back({tid, newest, std::move(msgs)});
                          }
                          // Newest thread first, and the larger id first on equal dates, which
                          // keeps the order fixed between page requests. With (newest, id) pairs
                          // (2000, 5), (2000, 9) and (3000, 1) the order is 1, 9, 5.
                          std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
                              return std::pair(a.newest, a.id) > std::pair(b.newest, b.id);
                          });
                          std::size_t start = page_start(c.req), size = page_size(c.req, 100, 500);
                          // Counts the hits on all pages, not just the ones returned here.
                          json out{{"resultSizeEstimate", hits.size()}};
                          json list = json::array();
                          // A start beyond the last hit yields an empty page. The snippet comes
                          // from the newest message, since thread_messages returns the oldest
                          // first.
                          for (std::size_t i = start; i < hits.size() && i < start + size; ++i)
                              list.push_back({{"id", codec::hex_id(hits[i].id)},
                                              {"snippet", hits[i].msgs.back()->snippet},
                                              {"historyId", std::to_string(thread_history(*c.account, hits[i].id))}});
                          if (!list.empty()) out["threads"] = list;
                          // The token is the index of the next page's first hit. With 250 hits and
                          // a size of 100, start 0 gives "100", start 100 gives "200", and start
                          // 200 gives none.
                          if (start + size < hits.size()) out["nextPageToken"] = std::to_string(start + size);
                          s.send_json(c.res, out);
                      }});
    routes.push_back({"GET", user_path("/threads/([^/]+)$"), "threads.get", AuthKind::gmail, true, [](Impl& s, Call& c) {
                          s.send_json(c.res, thread_json(*c.account, c.groups[2], c.req.param("format").value_or("full"),
                                                         c.req.params_named("metadataHeaders")));
                      }});
    routes.push_back({"DELETE", user_path("/threads/([^/]+)$"), "threads.delete", AuthKind::gmail, true, [](Impl& s, Call& c) {
                          // The loop walks its own list of pointers, and erasing one std::map
                          // element leaves pointers to the others valid.
                          for (auto* m : thread_or_throw(*c.account, c.groups[2])) s.store.remove_message(*c.account, m->id);
                          c.res.status = 204;
                      }});
    routes.push_back({"POST", user_path("/threads/([^/]+)/modify$"), "threads.modify", AuthKind::gmail, true,
                      [](Impl& s, Call& c) {
                          json body = s.parse_body(c.req);
                          auto add = string_list(body, "addLabelIds"), remove = string_list(body, "removeLabelIds");
                          // Checks the whole thread before changing any of it, so a refusal for
                          // one message, such as a draft, leaves the others untouched.
                          for (auto* m : thread_or_throw(*c.account, c.groups[2]))
                              s.store.check_user_label_change(*c.account, *m, add, remove);
                          for_each_message(s, c, [&](StoredMessage& m) { s.store.modify(*c.account, m, add, remove); });
                      }});
    routes.push_back({"POST", user_path("/threads/([^/]+)/trash$"), "threads.trash", AuthKind::gmail, true,
                      [](Impl& s, Call& c) {
                          // The store keeps trash state per message, as with trashed_from_inbox,
                          // so a thread is trashed one message at a time.
                          for_each_message(s, c, [&](StoredMessage& m) { s.store.trash(*c.account, m); });
                      }});
    routes.push_back({"POST", user_path("/threads/([^/]+)/untrash$"), "threads.untrash", AuthKind::gmail, true,
                      [](Impl& s, Call& c) {
                          for_each_message(s, c, [&](StoredMessage& m) { s.store.untrash(*c.account, m); });
                      }});
}

}  // namespace vantor::testpeer
