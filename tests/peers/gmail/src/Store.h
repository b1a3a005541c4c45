// The peer's mailboxes: accounts with labels, messages grouped in threads, drafts, send-as
// aliases, calendar events and the history of changes. Not thread-safe: the server guards it.
#pragma once

#include "Mime.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace vantor::testpeer {

struct LabelColor {
    std::string text_color;
    std::string background_color;
};

struct Label {
    std::string id;
    std::string name;
    bool system = false;
    std::string message_list_visibility;  // "" for none
    std::string label_list_visibility;
    std::optional<LabelColor> color;
};

struct StoredMessage {
    std::uint64_t id = 0;
    std::uint64_t thread_id = 0;
    std::string raw;
    std::vector<std::string> labels;  // in the order they were given
    std::int64_t internal_date = 0;   // ms since 1970
    std::uint64_t history_id = 0;
    mime::Part payload;
    std::string snippet;
    std::string message_id_header;    // without brackets
    std::string thread_subject;       // the Subject without Re:/Fwd: prefixes, for threading
    std::string search_text;          // lower-cased body text
    bool trashed_from_inbox = false;

    bool has(const std::string& label) const;
    std::string header(std::string_view name) const;  // "" when missing
};

enum class HistoryKind { message_added, message_deleted, labels_added, labels_removed };

struct HistoryRecord {
    std::uint64_t id = 0;
    HistoryKind kind = HistoryKind::message_added;
    std::uint64_t message_id = 0;
    std::uint64_t thread_id = 0;
    std::vector<std::string> message_labels;  // the message's labels after the change
    std::vector<std::string> changed_labels;  // for labels_added / labels_removed
    std::chrono::system_clock::time_point at;
};

struct Draft {
    std::string id;
    std::uint64_t message_id = 0;
};

struct SendAs {
    std::string email;
    std::string display_name;
    std::string reply_to;
    std::string signature;
    bool is_primary = false;
    bool is_default = false;
    bool treat_as_alias = true;
};

struct Attendee {
    std::string email;
    std::string display_name;
    std::string response_status = "needsAction";
    bool organizer = false;
};

struct CalendarEvent {
    std::string id;
    std::string ical_uid;
    std::string summary;
    std::string description;
    std::string location;
    std::string start;  // RFC 3339 date-time
    std::string end;
    std::string organizer;
    std::vector<Attendee> attendees;
    int sequence = 0;
    std::string status = "confirmed";
};

struct Account {
    std::string email;
    std::string name;
    std::string user_id;  // numeric text, for user info
    std::vector<Label> labels;
    int next_user_label = 1;
    std::map<std::uint64_t, StoredMessage> messages;
    std::map<std::uint64_t, std::vector<std::uint64_t>> threads;  // thread id -> message ids, by date
    std::map<std::uint64_t, std::uint64_t> thread_history;        // thread id -> its last change
    std::map<std::string, std::uint64_t> by_message_id;            // Message-ID header -> message id
    std::deque<HistoryRecord> history;
    // Gmail's history ids are large and shared by every change of the mailbox.
    std::uint64_t history_id = 4815000;
    std::uint64_t oldest_history_id = 4815000;  // start ids below this are no longer answered
    std::vector<Draft> drafts;
    int next_draft = 1;
    std::vector<SendAs> send_as;
    std::vector<CalendarEvent> events;

    Label* find_label(const std::string& id);
    const Label* find_label(const std::string& id) const;
    const Label* find_label_by_name(const std::string& name) const;
    StoredMessage* find_message(std::uint64_t id);
    const StoredMessage* find_message(std::uint64_t id) const;
    Draft* find_draft(const std::string& id);
    // The thread's messages, oldest first.
    std::vector<const StoredMessage*> thread_messages(std::uint64_t thread_id) const;
};

// Adds the Message-ID and Date headers a sending server adds when they are missing.
std::string complete_outgoing(std::string raw, const std::string& sender_email);
// Every address of To, Cc and Bcc, lower-cased.
std::vector<std::string> recipients_of(const StoredMessage& msg);

// Errors of store operations map onto Gmail's 400 and 404 answers.
struct StoreError {
    int status;
    std::string message;
    std::string reason = {};  // empty: the usual reason for the status
};

// The Subject as threading compares it: encoded words decoded, "Re:"/"Fwd:"-style prefixes and
// white space set aside, lower case.
std::string thread_subject(std::string_view subject);

class Store {
public:
    Store();

    Account& add_account(const std::string& email, const std::string& name);
    Account* account(const std::string& email_or_me, const std::string& token_account = {});
    const Account* account(const std::string& email) const;
    std::vector<std::string> account_emails() const;
    const std::string& default_account() const;

    void load_folder(const std::filesystem::path& folder);

    // Adds a message; throws StoreError on unknown labels. record_history=false while loading.
    StoredMessage& add_message(Account& acc, std::string raw, const std::vector<std::string>& labels,
                               std::optional<std::int64_t> internal_date, std::optional<std::uint64_t> thread_id,
                               bool record_history = true);
    // What Gmail refuses of a user's label change: SENT and DRAFT, and any label on a draft.
    void check_user_label_change(const Account& acc, const StoredMessage& msg, const std::vector<std::string>& add,
                                 const std::vector<std::string>& remove) const;
    // Label changes; returns true when anything changed. Throws StoreError on unknown labels.
    bool modify(Account& acc, StoredMessage& msg, const std::vector<std::string>& add,
                const std::vector<std::string>& remove);
    void trash(Account& acc, StoredMessage& msg);
    void untrash(Account& acc, StoredMessage& msg);
    void remove_message(Account& acc, std::uint64_t id);

    // Sends: the message gets SENT (and loses DRAFT) and copies reach local recipients.
    StoredMessage& send(Account& acc, std::string raw, std::optional<std::uint64_t> thread_id);
    void deliver_locally(const Account& from, const StoredMessage& sent);

    Label& create_label(Account& acc, const std::string& name, std::optional<LabelColor> color,
                        const std::string& message_list_visibility, const std::string& label_list_visibility);
    void delete_label(Account& acc, const std::string& id);

    void forget_history(Account& acc);
    // Drops history records older than the window; start ids before the first kept one get 404.
    void prune_history(Account& acc);
    std::chrono::milliseconds history_window{std::chrono::hours(24 * 7)};

    // Unique, increasing with time.
    std::uint64_t next_message_id(std::int64_t internal_date);

private:
    void bump(Account& acc, StoredMessage& msg);
    void record(Account& acc, HistoryKind kind, const StoredMessage& msg, std::vector<std::string> changed = {});
    void add_events_from(Account& acc, const mime::Part& part);
    void check_labels(const Account& acc, const std::vector<std::string>& ids) const;

    std::deque<Account> accounts_;  // a deque keeps references to accounts stable
    std::uint64_t last_id_ = 0;
    std::string empty_;
};

}  // namespace vantor::testpeer
