// users.messages and users.messages.attachments.
#include "Codec.h"
#include "ServerImpl.h"

#include <algorithm>
#include <cctype>

namespace vantor::testpeer {

namespace {


// An empty `only` lets every header through. Otherwise a header stays when its name equals one of
// the wanted names, ignoring case. The result is an array of pairs and not a map, so repeated
// headers such as Received all survive, in message order.
json headers_json(const std::vector<mime::Header>& headers, const std::vector<std::string>& only) {
    json out = json::array();
    for (const auto& h : headers) {
        if (!only.empty() && std::none_of(only.begin(), only.end(), [&](const std::string& n) { return codec::iequals(n, h.name); }))
            continue;
        out.push_back({{"name", h.name}, {"value", h.value}});
    }
    return out;
}

// Recurses through the part tree and gives each node one of three shapes: a container with size 0,
// an attachment with an id in place of its bytes, or a leaf with its data inline.
json part_json(const mime::Part& p) {
    json j{{"partId", p.part_id}, {"mimeType", p.mime_type}, {"filename", p.filename}, {"headers", headers_json(p.headers, {})}};
    // The type test matters for a multipart with no usable boundary. It has no children and
    // parse_part flags it as an attachment, so this branch must come before the attachment test to
    // give it the container shape.
    if (!p.parts.empty() || p.mime_type.starts_with("multipart/")) {
        j["body"] = {{"size", 0}};
        json parts = json::array();
        for (const auto& c : p.parts) parts.push_back(part_json(c));
        if (!parts.empty()) j["parts"] = parts;
    } else if (p.is_attachment) {
        j["body"] = {{"attachmentId", p.attachment_id}, {"size", p.body.size()}};
    } else {
        // The size counts decoded bytes, not the base64url text: "hello" gives 5 although its
        // `data` is longer. An empty body has size 0 and no `data` key.
        j["body"] = {{"size", p.body.size()}};
        if (!p.body.empty()) j["body"]["data"] = codec::base64url_encode(p.body);
    }
    return j;
}

// Depth-first search that compares leaves only. The result points into the tree passed in, so it
// is good only while that message stays in the store unchanged.
const mime::Part* find_attachment(const mime::Part& p, const std::string& id) {
    if (p.parts.empty()) return p.attachment_id == id ? &p : nullptr;
    for (const auto& c : p.parts)
        if (auto* f = find_attachment(c, id)) return f;
    return nullptr;
}

// The ids of batchModify and batchDelete: at most 1,000, each a valid id.
std::vector<std::uint64_t> checked_ids(const json& body) {
    auto ids = string_list(body, "ids");
    // The count is tested before any id is parsed. Exactly 1000 ids pass, and so does an empty
    // list.
    if (ids.size() > 1000)
        throw StoreError{400, "Too many ids specified. At most 1000 ids may be given.", "invalidArgument"};
    std::vector<std::uint64_t> out;
    for (const auto& id : ids) {
        auto v = codec::parse_hex_id(id);
        // One bad id refuses the whole request. Callers run this before they touch the store, so a
        // refusal leaves nothing half done. Duplicates are kept, in order.
        if (!v) throw StoreError{400, "Invalid id value", "invalidArgument"};
        out.push_back(*v);
    }
    return out;
}

// Gmail takes only base64url for `raw` (padding allowed).
std::string decode_raw(const std::string& raw) {
    for (char c : raw) {
        // The cast is needed because isalnum is undefined for negative char values, which bytes
        // over 127 can be. '+', '/', blanks and line breaks all fail this test.
        bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '=';
        // The error quotes at most 40 characters of the input and marks a longer one with dots
        // before the closing quote.
        if (!ok)
            throw StoreError{400, "Invalid value at 'message.raw' (TYPE_BYTES), Base64 decoding failed for \"" +
                                      raw.substr(0, 40) + (raw.size() > 40 ? "...\"" : "\""),
                             "invalidArgument"};
    }
    // The same decoder also serves MIME bodies, whose alphabet has '+' and '/', so the stricter
    // rule has to be applied in the loop above.
    return codec::base64_decode(raw);
}

}  // namespace

// The reply of send, modify, trash and untrash, and the base that message_json extends.
json short_message_json(const StoredMessage& m) {
    return {{"id", codec::hex_id(m.id)}, {"threadId", codec::hex_id(m.thread_id)}, {"labelIds", m.labels}};
}

// Fields common to all formats are set first, then `format` decides what is added.
// `metadata_headers` has an effect only with "metadata".
json message_json(const StoredMessage& m, const std::string& format, const std::vector<std::string>& metadata_headers) {
    json j = short_message_json(m);
    j["snippet"] = m.snippet;
    j["sizeEstimate"] = m.raw.size();
    // Written as decimal strings, the way Google's JSON carries 64-bit integers, because clients
    // that read numbers as doubles would round values above 2^53.
    j["historyId"] = std::to_string(m.history_id);
    j["internalDate"] = std::to_string(m.internal_date);
    if (format == "full") {
        j["payload"] = part_json(m.payload);
    } else if (format == "metadata") {
        // Only the top part's headers are given, with no child parts and a body size of 0. An
        // empty `metadata_headers` list keeps every header.
        j["payload"] = {{"partId", ""},
                        {"mimeType", m.payload.mime_type},
                        {"filename", ""},
                        {"headers", headers_json(m.payload.headers, metadata_headers)},
                        {"body", {{"size", 0}}}};
    } else if (format == "raw") {
        j["raw"] = codec::base64url_encode(m.raw);
    } else if (format != "minimal") {
        // "minimal" is valid and adds nothing, so just the unknown names end here. The object
        // built so far is dropped by the throw.
        throw StoreError{400, "Invalid value at 'format' (" + format + ")"};
    }
    return j;
}

Outgoing outgoing_from_json(const json& message) {
    Outgoing out;
    // The order of the tests counts: `contains` is asked before the const operator[], which must
    // not be used with a missing key.
    if (!message.is_object() || !message.contains("raw") || !message["raw"].is_string())
        throw StoreError{400, "'raw' RFC822 payload message string or uploading message via /upload/* URL required",
                         "invalidArgument"};
    out.raw = decode_raw(message["raw"].get<std::string>());
    // A missing or non-string threadId leaves the thread unset and is not an error.
    if (message.contains("threadId") && message["threadId"].is_string())
        out.thread_id = codec::parse_hex_id(message["threadId"].get<std::string>());
    return out;
}

// One address in any of the three headers is enough. addresses_in drops empty items, so "To: ,"
// counts as no recipient.
void check_recipients(const std::string& raw) {
    auto [head, body] = mime::split_header_body(raw);
    auto headers = mime::parse_headers(head);
    for (const char* h : {"To", "Cc", "Bcc"})
        if (auto v = mime::header(headers, h); v && !mime::addresses_in(*v).empty()) return;
    throw StoreError{400, "Recipient address required"};
}

// Takes a message in one of three forms: JSON with `raw`, a bare upload, or a multipart upload.
// `wrapper` names the key that holds the message object, and null means the JSON is the message
// itself, as for messages.send.
Outgoing parse_outgoing(GmailTestServer::Impl& s, const PeerRequest& req, const char* wrapper) {
    auto upload = req.param("uploadType");
    // An upload path without uploadType is read as plain JSON too.
    if (!req.path.starts_with("/upload/") || !upload) {
        json body = s.parse_body(req);
        // A missing wrapper key becomes an empty object, so outgoing_from_json answers with its
        // usual 400 about 'raw'.
        return outgoing_from_json(wrapper ? body.value(wrapper, json::object()) : body);
    }
    // The request body is the message byte for byte. This form has no place for a thread id.
    if (*upload == "media") return {req.body, std::nullopt};
    // multipart: the JSON metadata, then the message itself.
    mime::Part related = mime::parse_message("Content-Type: " + req.header("Content-Type") + "\r\n\r\n" + req.body);
    Outgoing out;
    // The request's Content-Type was put in front of its body as a header, so the MIME parser
    // finds the boundary and splits the upload like any multipart mail.
    for (const auto& p : related.parts) {
        // parse_part has already cut off parameters and lowered the type, so "application/json;
        // charset=UTF-8" matches as well.
        if (p.mime_type == "application/json") {
            json meta = json::parse(p.body);
            json message = wrapper ? meta.value(wrapper, json::object()) : meta;
            if (message.contains("threadId")) out.thread_id = codec::parse_hex_id(message["threadId"].get<std::string>());
        } else {
            // A message/rfc822 part is a leaf to the parser, so its body holds the whole inner
            // message, headers included. If there are several such parts, the last one wins.
            out.raw = p.body;
        }
    }
    // Also reached when the upload had no usable boundary and so gave no parts.
    if (out.raw.empty()) throw StoreError{400, "Missing raw message"};
    return out;
}

// In the handlers group 2 is the message id and group 3 the attachment id, since group 1 is taken
// by the user. The patterns end in `$`, and single messages use GET and DELETE, so POST paths such
// as /messages/send do not collide with them.
void add_message_routes(std::vector<Route>& routes) {
    using Impl = GmailTestServer::Impl;
    routes.push_back({"GET", user_path("/messages$"), "messages.list", AuthKind::gmail, true, [](Impl& s, Call& c) {
                          auto q = parse_search(c.req.param("q").value_or(""));
                          auto labels = c.req.params_named("labelIds");
                          // Only the exact text "true" turns this on.
                          bool spam_trash = c.req.param("includeSpamTrash").value_or("false") == "true";
                          std::vector<const StoredMessage*> hits;
                          for (const auto& [id, m] : c.account->messages)
                              if (matches(*q, *c.account, m, labels, spam_trash)) hits.push_back(&m);
                          // Newest first, and the higher id first when dates are equal. The id
                          // makes the order total, so equal dates cannot change places between two
                          // pages.
                          std::stable_sort(hits.begin(), hits.end(), [](auto* a, auto* b) {
                              return std::pair(a->internal_date, a->id) > std::pair(b->internal_date, b->id);
                          });
                          std::size_t start = page_start(c.req), size = page_size(c.req, 100, 500);
                          // Counts all hits, not just those on this page.
                          json out{{"resultSizeEstimate", hits.size()}};
                          json list = json::array();
                          for (std::size_t i = start; i < hits.size() && i < start + size; ++i)
                              list.push_back({{"id", codec::hex_id(hits[i]->id)}, {"threadId", codec::hex_id(hits[i]->thread_id)}});
                          if (!list.empty()) out["messages"] = list;
                          // The token is the next offset as text. With 250 hits and a size of 100,
                          // offset 100 gives entries 100 to 199 and token "200"; the page at 200
                          // gives the last 50 and no token, as 300 is not below 250.
                          if (start + size < hits.size()) out["nextPageToken"] = std::to_string(start + size);
                          s.send_json(c.res, out);
                      }});
    routes.push_back({"GET", user_path("/messages/([^/]+)$"), "messages.get", AuthKind::gmail, true, [](Impl& s, Call& c) {
                          auto& m = message_or_throw(*c.account, c.groups[2]);
                          s.send_json(c.res, message_json(m, c.req.param("format").value_or("full"),
                                                          c.req.params_named("metadataHeaders")));
                      }});
    routes.push_back({"DELETE", user_path("/messages/([^/]+)$"), "messages.delete", AuthKind::gmail, true, [](Impl& s, Call& c) {
                          // The lookup throws for an unknown id, while batchDelete passes over it.
                          s.store.remove_message(*c.account, message_or_throw(*c.account, c.groups[2]).id);
                          c.res.status = 204;
                      }});
    routes.push_back({"POST", user_path("/messages/batchModify$"), "messages.batchModify", AuthKind::gmail, true,
                      [](Impl& s, Call& c) {
                          json body = s.parse_body(c.req);
                          auto ids = checked_ids(body);
                          auto add = string_list(body, "addLabelIds"), remove = string_list(body, "removeLabelIds");
                          // All or nothing: every id and label is checked before anything changes.
                          std::vector<StoredMessage*> targets;
                          // Ids without a message are skipped, not refused.
                          for (auto id : ids)
                              if (auto* m = c.account->find_message(id)) {
                                  s.store.check_user_label_change(*c.account, *m, add, remove);
                                  targets.push_back(m);
                              }
                          // A separate loop on purpose: if changes were made while checking, a
                          // refusal for a later message would leave the earlier ones modified.
                          for (auto* m : targets) s.store.modify(*c.account, *m, add, remove);
                          c.res.status = 204;
                      }});
    routes.push_back({"POST", user_path("/messages/batchDelete$"), "messages.batchDelete", AuthKind::gmail, true,
                      [](Impl& s, Call& c) {
                          json body = s.parse_body(c.req);
                          // All ids are parsed before the first removal. The lookup is repeated
                          // for each id, so a duplicate finds its message gone and is skipped.
                          for (auto id : checked_ids(body))
                              if (c.account->find_message(id)) s.store.remove_message(*c.account, id);
                          c.res.status = 204;
                      }});
    // Shared by the plain and the upload route; parse_outgoing tells them apart by path.
    auto send = [](Impl& s, Call& c) {
        Outgoing out = parse_outgoing(s, c.req, nullptr);
        check_recipients(out.raw);
        // Moves `raw` away, so the recipient check has to come first. That order also keeps a
        // refused message out of the store.
        auto& m = s.store.send(*c.account, std::move(out.raw), out.thread_id);
        s.send_json(c.res, short_message_json(m));
    };
    routes.push_back({"POST", user_path("/messages/send$"), "messages.send", AuthKind::gmail, true, send});
    // The path starts with /upload, so the pattern is written out in full. Group 1 is still the
    // user.
    routes.push_back({"POST", std::regex("^/upload/gmail/v1/users/([^/]+)/messages/send$"), "messages.send",
                      AuthKind::gmail, true, send});
    routes.push_back({"POST", user_path("/messages/([^/]+)/modify$"), "messages.modify", AuthKind::gmail, true,
                      [](Impl& s, Call& c) {
                          auto& m = message_or_throw(*c.account, c.groups[2]);
                          json body = s.parse_body(c.req);
                          auto add = string_list(body, "addLabelIds"), remove = string_list(body, "removeLabelIds");
                          // Must precede modify, so that a refused label change leaves the message
                          // as it was.
                          s.store.check_user_label_change(*c.account, m, add, remove);
                          s.store.modify(*c.account, m, add, remove);
                          // Built after the change from the same reference, so the reply shows the
                          // new labels.
                          s.send_json(c.res, short_message_json(m));
                      }});
    routes.push_back({"POST", user_path("/messages/([^/]+)/trash$"), "messages.trash", AuthKind::gmail, true,
                      [](Impl& s, Call& c) {
                          auto& m = message_or_throw(*c.account, c.groups[2]);
                          s.store.trash(*c.account, m);
                          s.send_json(c.res, short_message_json(m));
                      }});
    routes.push_back({"POST", user_path("/messages/([^/]+)/untrash$"), "messages.untrash", AuthKind::gmail, true,
                      [](Impl& s, Call& c) {
                          auto& m = message_or_throw(*c.account, c.groups[2]);
                          s.store.untrash(*c.account, m);
                          s.send_json(c.res, short_message_json(m));
                      }});
    routes.push_back({"GET", user_path("/messages/([^/]+)/attachments/([^/]+)$"), "messages.attachments.get", AuthKind::gmail,
                      true, [](Impl& s, Call& c) {
                          auto& m = message_or_throw(*c.account, c.groups[2]);
                          // messages.get gives only the id and size of an attachment; its bytes
                          // are fetched here.
                          const mime::Part* p = find_attachment(m.payload, c.groups[3]);
                          if (!p) throw StoreError{404, "Requested entity was not found."};
                          s.send_json(c.res, {{"attachmentId", p->attachment_id},
                                              {"size", p->body.size()},
                                              {"data", codec::base64url_encode(p->body)}});
                      }});
}

}  // namespace vantor::testpeer
