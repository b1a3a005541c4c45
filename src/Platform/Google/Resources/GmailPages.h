#pragma once
// The pages and lists Gmail's list calls answer with, and the small answers of the profile, user-info and
// attachment calls and of calls that answer nothing, each read once from the REST interface's JSON.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "GmailMailbox.h"

namespace vantor::gmail {

// What a page of users.threads.list or users.messages.list carries besides its entries. An entry that does
// not read is logged and left out; size() still counts it, as the page listed it.
struct ListPage {
    std::size_t listed = 0;
    std::optional<std::string> next_page_token;
    std::optional<std::uint64_t> result_size_estimate;

    std::size_t size() const { return listed; }
};

// One page of users.threads.list: the threads it lists (id, snippet, historyId).
struct ThreadPage : ListPage {
    std::vector<Thread> threads;

    static Parsed<ThreadPage> from_json(const nlohmann::json& json);
};

// One page of users.messages.list: the messages it lists (id, threadId).
struct MessagePage : ListPage {
    std::vector<Message> messages;

    static Parsed<MessagePage> from_json(const nlohmann::json& json);
};

// One page of users.drafts.list: the drafts it lists (id, and their message's id and threadId).
struct DraftPage : ListPage {
    std::vector<Draft> drafts;

    static Parsed<DraftPage> from_json(const nlohmann::json& json);
};

// What a call of the drafts family answers: a draft (get, create, update), a page (list) or nothing (delete).
// A draft always carries its id and a page never does.
struct DraftReply {
    std::optional<Draft> draft;
    std::optional<DraftPage> page;

    static Parsed<DraftReply> from_json(const nlohmann::json& json);
};

// One page of users.history.list. Every record must read: a change left out would be a change lost.
struct HistoryPage {
    std::vector<HistoryRecord> history;
    std::optional<std::string> next_page_token;
    std::optional<GmailId> history_id;

    std::size_t size() const { return history.size(); }
    static Parsed<HistoryPage> from_json(const nlohmann::json& json);
};

// users.settings.sendAs.list: the send-as addresses; an entry that does not read (one without an address)
// is logged and left out.
struct SendAsList {
    std::vector<SendAs> send_as;

    static Parsed<SendAsList> from_json(const nlohmann::json& json);
};

// users.getProfile. A field of another type than Gmail's counts as absent; counters come as numbers or as
// decimal text.
struct Profile {
    std::optional<std::string> email_address;
    std::optional<std::int64_t> messages_total;
    std::optional<std::int64_t> threads_total;

    static Parsed<Profile> from_json(const nlohmann::json& json);
};

// The OAuth user information of the signed-in user. A field that is not text counts as absent.
struct UserInfo {
    std::optional<std::string> id;
    std::optional<std::string> email;
    std::optional<std::string> name;
    std::optional<std::string> picture;

    static Parsed<UserInfo> from_json(const nlohmann::json& json);
};

// The answer of a call that answers nothing worth reading (a delete, a bulk change): whatever its body holds.
struct NoContent {
    static Parsed<NoContent> from_json(const nlohmann::json&) { return NoContent{}; }
};

}  // namespace vantor::gmail
