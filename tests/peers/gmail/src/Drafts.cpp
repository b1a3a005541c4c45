// users.drafts.
#include "Codec.h"
#include "ServerImpl.h"

#include <algorithm>
#include <chrono>

namespace vantor::testpeer {

namespace {


// The reference points into the account's draft list, so it must not be used after a draft is
// added or removed.
Draft& draft_or_throw(Account& acc, const std::string& id) {
    Draft* d = acc.find_draft(id);
    if (!d) throw StoreError{404, "Requested entity was not found."};
    return *d;
}

// An empty format gives the short form of the message, which create and update answer with; any
// other value goes to message_json. The message is used without a null check, so each draft must
// name a stored message.
json draft_json(const Account& acc, const Draft& d, const std::string& format) {
    const StoredMessage* m = acc.find_message(d.message_id);
    return {{"id", d.id}, {"message", format.empty() ? short_message_json(*m) : message_json(*m, format, {})}};
}

// Stores the message with the DRAFT label but makes no draft record; callers add one where they
// need it. Moving out.raw leaves out.thread_id intact for the second line.
StoredMessage& add_draft_message(GmailTestServer::Impl& s, Account& acc, Outgoing out) {
    std::string raw = complete_outgoing(std::move(out.raw), acc.email);
    return s.store.add_message(acc, std::move(raw), {"DRAFT"}, std::nullopt, out.thread_id);
}

}  // namespace

void add_draft_routes(std::vector<Route>& routes) {
    using Impl = GmailTestServer::Impl;
    routes.push_back({"GET", user_path("/drafts$"), "drafts.list", AuthKind::gmail, true, [](Impl& s, Call& c) {
                          auto& drafts = c.account->drafts;
                          // A page token is just the index of the first draft to return, as the
                          // nextPageToken below shows.
                          std::size_t start = page_start(c.req), size = page_size(c.req, 100, 500);
                          auto q = parse_search(c.req.param("q").value_or(""));
                          bool spam_trash = c.req.param("includeSpamTrash").value_or("false") == "true";
                          // Newest first, as Gmail lists them.
                          std::vector<const Draft*> sorted;
                          for (const auto& d : drafts)
                              if (matches(*q, *c.account, *c.account->find_message(d.message_id), {}, spam_trash))
                                  sorted.push_back(&d);
                          // Drafts with equal dates keep their order in the account, so page
                          // boundaries stay put between requests as long as the drafts do not
                          // change.
                          std::stable_sort(sorted.begin(), sorted.end(), [&](const Draft* a, const Draft* b) {
                              return c.account->find_message(a->message_id)->internal_date >
                                     c.account->find_message(b->message_id)->internal_date;
                          });
                          json list = json::array();
                          for (std::size_t i = start; i < sorted.size() && i < start + size; ++i) {
                              const StoredMessage* m = c.account->find_message(sorted[i]->message_id);
                              list.push_back({{"id", sorted[i]->id},
                                              {"message", {{"id", codec::hex_id(m->id)}, {"threadId", codec::hex_id(m->thread_id)}}}});
                          }
                          // Counts all drafts that match, not those on this page.
                          json out{{"resultSizeEstimate", sorted.size()}};
                          if (!list.empty()) out["drafts"] = list;
                          // With 5 matches and a size of 2, the first page gives token "2" and the
                          // second "4"; the page from 4 gives none, since 4 + 2 is not below 5.
                          if (start + size < sorted.size()) out["nextPageToken"] = std::to_string(start + size);
                          s.send_json(c.res, out);
                      }});
    routes.push_back({"GET", user_path("/drafts/([^/]+)$"), "drafts.get", AuthKind::gmail, true, [](Impl& s, Call& c) {
                          auto& d = draft_or_throw(*c.account, c.groups[2]);
                          s.send_json(c.res, draft_json(*c.account, d, c.req.param("format").value_or("full")));
                      }});
    // The message is stored first because the draft record needs its id. Draft ids come from a
    // counter that goes up with each draft: at 5 the id is "r1005".
    auto create = [](Impl& s, Call& c) {
        Outgoing out = parse_outgoing(s, c.req, "message");
        auto& m = add_draft_message(s, *c.account, std::move(out));
        c.account->drafts.push_back({"r" + std::to_string(1000 + c.account->next_draft++), m.id});
        s.send_json(c.res, draft_json(*c.account, c.account->drafts.back(), ""));
    };
    routes.push_back({"POST", user_path("/drafts$"), "drafts.create", AuthKind::gmail, true, create});
    routes.push_back({"POST", std::regex("^/upload/gmail/v1/users/([^/]+)/drafts$"), "drafts.create", AuthKind::gmail, true,
                      create});
    // Keeps the draft's id while the message under it changes. The new record goes to the end of
    // the list, so back() is the one to answer with.
    auto update = [](Impl& s, Call& c) {
        auto& d = draft_or_throw(*c.account, c.groups[2]);
        Outgoing out = parse_outgoing(s, c.req, "message");
        // Gmail replaces the draft's message by a new one.
        std::uint64_t old = d.message_id;
        // Without a thread in the request the new message stays in the old one's thread, which has
        // to be looked up before the old message is removed.
        if (!out.thread_id) out.thread_id = c.account->find_message(old)->thread_id;
        // A copy, because d refers to a record that is gone once the old message is removed.
        std::string id = d.id;
        auto& m = add_draft_message(s, *c.account, std::move(out));
        s.store.remove_message(*c.account, old);  // drops the draft record too
        c.account->drafts.push_back({id, m.id});
        s.send_json(c.res, draft_json(*c.account, c.account->drafts.back(), ""));
    };
    routes.push_back({"PUT", user_path("/drafts/([^/]+)$"), "drafts.update", AuthKind::gmail, true, update});
    routes.push_back({"PUT", std::regex("^/upload/gmail/v1/users/([^/]+)/drafts/([^/]+)$"), "drafts.update",
                      AuthKind::gmail, true, update});
    routes.push_back({"DELETE", user_path("/drafts/([^/]+)$"), "drafts.delete", AuthKind::gmail, true, [](Impl& s, Call& c) {
                          auto& d = draft_or_throw(*c.account, c.groups[2]);
                          // Takes the draft record along with the message, so no separate erase is
                          // needed here.
                          s.store.remove_message(*c.account, d.message_id);
                          c.res.status = 204;
                      }});
    // Turns the draft's message into a sent one: new content is swapped in if given, the draft
    // record goes, the labels change and the message is delivered.
    auto send = [](Impl& s, Call& c) {
        json body = c.req.param("uploadType") ? json::object() : s.parse_body(c.req);
        std::string id = body.value("id", std::string());
        if (id.empty()) throw StoreError{400, "Missing draft id"};
        Draft& d = draft_or_throw(*c.account, id);
        // Copied out of d because replacing the content below removes the record d refers to.
        std::uint64_t message_id = d.message_id;
        if (body.contains("message") && body["message"].contains("raw")) {
            // Sending with new content replaces the draft's message first.
            Outgoing out = outgoing_from_json(body["message"]);
            if (!out.thread_id) out.thread_id = c.account->find_message(message_id)->thread_id;
            auto& m = add_draft_message(s, *c.account, std::move(out));
            s.store.remove_message(*c.account, message_id);
            message_id = m.id;
        }
        StoredMessage& m = *c.account->find_message(message_id);
        // Comes before the relabelling and delivery, so a message for which this throws is neither
        // marked as sent nor delivered.
        check_recipients(m.raw);
        // Removes the record alone and keeps the message. If new content was swapped in, the
        // record is already gone and this finds nothing.
        std::erase_if(c.account->drafts, [&](const Draft& x) { return x.id == id; });
        // The message gets the time of sending instead of the time it was drafted.
        m.internal_date = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch()).count();
        // The message is relabelled in place, so its id and thread stay the same through sending.
        // Delivery follows, when it already carries SENT.
        s.store.modify(*c.account, m, {"SENT"}, {"DRAFT"});
        s.store.deliver_locally(*c.account, m);
        s.send_json(c.res, short_message_json(m));
    };
    routes.push_back({"POST", user_path("/drafts/send$"), "drafts.send", AuthKind::gmail, true, send});
}

}  // namespace vantor::testpeer
