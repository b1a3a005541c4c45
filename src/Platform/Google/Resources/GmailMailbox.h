#pragma once
// The other Gmail resources the client reads: labels, threads, history records, drafts and send-as
// addresses, each parsed once from the REST interface's JSON.
#include <optional>
#include <string>
#include <vector>

#include "GmailMessage.h"

namespace vantor::gmail {

struct Label {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> type;  // "system" or "user"
    std::optional<std::string> message_list_visibility;
    std::optional<std::string> label_list_visibility;
    std::optional<std::string> text_color;
    std::optional<std::string> background_color;
    std::optional<std::int64_t> messages_total, messages_unread, threads_total, threads_unread;

    static Parsed<Label> from_json(const nlohmann::json& json);
    // The label as the body of a create or patch: the fields it carries, nothing else (an empty id is left out).
    nlohmann::json to_json() const;
};

struct Thread {
    GmailId id;
    std::optional<std::string> snippet;
    std::optional<GmailId> history_id;
    std::vector<Message> messages;

    static Parsed<Thread> from_json(const nlohmann::json& json);
    // The same result for every text as from_json of its document (an error when the text is not JSON).
    static Parsed<Thread> from_text(std::string_view text);
};

// One record of users.history.list.
struct HistoryRecord {
    struct LabelChange {
        Message message;
        std::vector<std::string> label_ids;
    };
    GmailId id;
    std::vector<Message> messages;
    std::vector<Message> messages_added;
    std::vector<Message> messages_deleted;
    std::vector<LabelChange> labels_added;
    std::vector<LabelChange> labels_removed;

    static Parsed<HistoryRecord> from_json(const nlohmann::json& json);
};

struct Draft {
    std::string id;  // draft ids are not hexadecimal ("r-…")
    std::optional<Message> message;

    static Parsed<Draft> from_json(const nlohmann::json& json);
};

struct SendAs {
    std::string send_as_email;
    std::optional<std::string> display_name;
    std::optional<std::string> reply_to_address;
    std::optional<std::string> signature;
    std::optional<bool> is_primary;
    std::optional<bool> is_default;
    std::optional<bool> treat_as_alias;
    std::optional<std::string> verification_status;

    static Parsed<SendAs> from_json(const nlohmann::json& json);
    // The resource as a request body: the fields it has, under Gmail's names.
    nlohmann::json to_json() const;
};

}  // namespace vantor::gmail
