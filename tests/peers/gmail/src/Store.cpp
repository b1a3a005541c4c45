/*
 * Keeps the mailboxes in memory and applies the changes to their messages, threads, labels and
 * history. Sent mail, copies for local recipients and loaded files all enter through add_message,
 * which parses the raw text, picks a thread and fills the account's indexes. A change to a message
 * goes first through bump, which gives it a new history id, and then usually through record, which
 * copies that id into the history. load_folder fills the store from manifests and .eml files
 * without leaving history records. Nothing here takes a lock, so callers must keep concurrent
 * access apart.
 */
#include "Store.h"

#include "Charset.h"
#include "Codec.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vantor::testpeer {

namespace {

struct SystemLabel {
    const char* id;
    const char* message_list;
    const char* label_list;
};

// add_account copies these into each new account, with the id doubling as the name, so that label
// checks and the name conflict test cover them like user labels.
constexpr SystemLabel kSystemLabels[] = {
    {"CHAT", "hide", "labelHide"},
    {"SENT", "", ""},
    {"INBOX", "", ""},
    {"IMPORTANT", "hide", "labelShow"},
    {"TRASH", "hide", "labelHide"},
    {"DRAFT", "", ""},
    {"SPAM", "hide", "labelHide"},
    {"CATEGORY_FORUMS", "", ""},
    {"CATEGORY_UPDATES", "", ""},
    {"CATEGORY_PERSONAL", "", ""},
    {"CATEGORY_PROMOTIONS", "", ""},
    {"CATEGORY_SOCIAL", "", ""},
    {"STARRED", "", ""},
    {"UNREAD", "", ""},
};

// Milliseconds since the Unix epoch, the unit of internal_date.
std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Binary mode keeps line ends as they are in the file. A file that cannot be opened throws and is
// not taken for an empty one.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// An mbox file starts with a "From sender date" envelope line: not a header.
std::string without_mbox_envelope(std::string raw) {
    // The space matters: a normal "From:" header does not match and is left in place.
    if (!raw.starts_with("From ")) return raw;
    std::size_t eol = raw.find('\n');
    // Without a line end the whole text is the envelope line, so nothing remains.
    return eol == std::string::npos ? std::string() : raw.substr(eol + 1);
}

}  // namespace

// Gives the key by which add_message compares subjects. "Re: FWD:  Hello   World" is lowered,
// loses "re:" and then "fwd:", and ends as "hello world".
std::string thread_subject(std::string_view subject) {
    std::string s = codec::lower(charset::decode_encoded_words(subject));
    static const char* const kPrefixes[] = {"re:", "fwd:", "fw:", "aw:", "wg:", "sv:", "vs:", "tr:", "rv:", "antw:"};
    // Each removal may uncover another prefix, so the loop runs until a pass removes nothing.
    for (bool again = true; again;) {
        again = false;
        s = codec::trim(s);
        for (const char* p : kPrefixes) {
            // The colon is part of each prefix, so a subject such as "report" keeps its "re".
            if (s.starts_with(p)) {
                s.erase(0, std::string_view(p).size());
                again = true;
                break;
            }
        }
        // "Re[2]:" and "Re(2):"
        if (!again && s.size() > 3 && s.starts_with("re") && (s[2] == '[' || s[2] == '(')) {
            // In "re[2]: hi" the bracket closes at index 4 and the colon stands at 5, so close + 2
            // removes six characters. The size test keeps s[close + 1] inside the string.
            std::size_t close = s.find_first_of("])", 3);
            if (close != std::string::npos && close + 1 < s.size() && s[close + 1] == ':') {
                s.erase(0, close + 2);
                again = true;
            }
        }
    }
    std::string out;
    for (char c : s) {
        bool blank = c == ' ' || c == '\t';
        // Drops a blank that follows another, so runs of spaces and tabs shrink to one space.
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    return out;
}

// Adds the headers a client may leave out and puts them in front, so the caller's own text stays
// byte for byte the same.
std::string complete_outgoing(std::string raw, const std::string& sender_email) {
    // Without an '@', find gives npos and npos + 1 wraps to 0, so the whole address serves as the
    // domain.
    std::string domain = sender_email.substr(sender_email.find('@') + 1);
    auto [head, body] = mime::split_header_body(raw);
    auto headers = mime::parse_headers(head);
    std::string extra;
    if (!mime::header(headers, "Message-ID"))
        extra += "Message-ID: <" + codec::random_hex(12) + "@" + domain + ">\r\n";
    if (!mime::header(headers, "Date")) extra += "Date: " + codec::format_mail_date(now_ms()) + "\r\n";
    return extra + raw;
}

// Sorting brings equal addresses together for unique, so someone named in both To and Cc gets one
// copy.
std::vector<std::string> recipients_of(const StoredMessage& msg) {
    std::vector<std::string> rcpts;
    for (const char* h : {"To", "Cc", "Bcc"})
        for (auto& a : mime::addresses_in(msg.header(h))) rcpts.push_back(a);
    std::sort(rcpts.begin(), rcpts.end());
    rcpts.erase(std::unique(rcpts.begin(), rcpts.end()), rcpts.end());
    return rcpts;
}

bool StoredMessage::has(const std::string& label) const {
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

// An absent header reads as an empty string.
std::string StoredMessage::header(std::string_view name) const {
    return mime::header(payload.headers, name).value_or("");
}

Label* Account::find_label(const std::string& id) {
    for (auto& l : labels)
        if (l.id == id) return &l;
    return nullptr;
}
const Label* Account::find_label(const std::string& id) const {
    // Shares the lookup of the non-const version, which only reads, so the cast changes nothing in
    // the account.
    return const_cast<Account*>(this)->find_label(id);
}
// Ignores case, unlike the lookup by id, so "Work" and "work" count as the same name when a label
// is created.
const Label* Account::find_label_by_name(const std::string& name) const {
    for (const auto& l : labels)
        if (codec::iequals(l.name, name)) return &l;
    return nullptr;
}
StoredMessage* Account::find_message(std::uint64_t id) {
    auto it = messages.find(id);
    return it == messages.end() ? nullptr : &it->second;
}
const StoredMessage* Account::find_message(std::uint64_t id) const {
    return const_cast<Account*>(this)->find_message(id);
}
Draft* Account::find_draft(const std::string& id) {
    for (auto& d : drafts)
        if (d.id == id) return &d;
    return nullptr;
}
// Follows the order of the thread's id list, which add_message keeps by date. An unknown thread
// gives an empty list.
std::vector<const StoredMessage*> Account::thread_messages(std::uint64_t thread_id) const {
    std::vector<const StoredMessage*> out;
    auto it = threads.find(thread_id);
    if (it == threads.end()) return out;
    for (auto id : it->second)
        if (auto* m = find_message(id)) out.push_back(m);
    return out;
}

Store::Store() = default;

// Adding a known address returns the existing account as it is; the new name is ignored. The
// address is stored in lower case, which the lookup in account() relies on.
Account& Store::add_account(const std::string& email, const std::string& name) {
    if (auto* existing = account(email)) return *existing;
    Account& acc = accounts_.emplace_back();
    acc.email = codec::lower(email);
    acc.name = name.empty() ? email.substr(0, email.find('@')) : name;
    // The size already counts the new account, so the first id is the base plus 7919 and the
    // second the base plus 15838. Ids depend on the order of adding alone and are the same on each
    // run.
    acc.user_id = std::to_string(100000000000000000ULL + accounts_.size() * 7919ULL);
    for (const auto& s : kSystemLabels) acc.labels.push_back({s.id, s.id, true, s.message_list, s.label_list, {}});
    SendAs primary;
    primary.email = acc.email;
    primary.display_name = acc.name;
    primary.is_primary = true;
    primary.is_default = true;
    primary.treat_as_alias = false;
    // The primary address must stay the first entry, because load_folder updates it through
    // send_as.front().
    acc.send_as.push_back(primary);
    return acc;
}

// "me" stands for the token's account. Other addresses are lowered to match the stored form, and
// an unknown one gives null.
Account* Store::account(const std::string& email_or_me, const std::string& token_account) {
    std::string key = email_or_me == "me" ? token_account : codec::lower(email_or_me);
    for (auto& a : accounts_)
        if (a.email == key) return &a;
    return nullptr;
}

const Account* Store::account(const std::string& email) const {
    return const_cast<Store*>(this)->account(email);
}

std::vector<std::string> Store::account_emails() const {
    std::vector<std::string> out;
    for (const auto& a : accounts_) out.push_back(a.email);
    return out;
}

// Returns a reference, so the empty case needs a member that outlives the call. The account added
// first is the default, which is why load_folder sorts the manifests.
const std::string& Store::default_account() const { return accounts_.empty() ? empty_ : accounts_.front().email; }

// Ids always rise. The date in milliseconds fills the upper bits and 20 low bits leave room for
// messages of the same instant: the second of two gets the first one's id plus 1. An older message
// added after a newer one also gets just the last id plus 1, so id order is not always date order.
std::uint64_t Store::next_message_id(std::int64_t internal_date) {
    // The floor is above 2^40, so after the shift by 20 an id is above 2^60, the smallest number
    // with 16 hex digits.
    constexpr std::int64_t kFloor = 1262304000000;  // 2010-01-01: keeps ids at 16 hex digits
    auto candidate = static_cast<std::uint64_t>(std::max(internal_date, kFloor)) << 20;
    last_id_ = std::max(last_id_ + 1, candidate);
    return last_id_;
}

// Throws at the first unknown id. Callers run it before they touch anything, so a refused call
// leaves the message unchanged.
void Store::check_labels(const Account& acc, const std::vector<std::string>& ids) const {
    for (const auto& id : ids)
        if (!acc.find_label(id)) throw StoreError{400, "Invalid label: " + id, "invalidArgument"};
}

// Takes the message's history id and labels as they are now, so it has to follow both bump and the
// label change. The time is what prune_history goes by.
void Store::record(Account& acc, HistoryKind kind, const StoredMessage& msg, std::vector<std::string> changed) {
    HistoryRecord r;
    r.id = msg.history_id;
    r.kind = kind;
    r.message_id = msg.id;
    r.thread_id = msg.thread_id;
    r.message_labels = msg.labels;
    r.changed_labels = std::move(changed);
    r.at = std::chrono::system_clock::now();
    acc.history.push_back(std::move(r));
}

// Draws the next id of the account's counter and marks the message's thread as changed at it. The
// thread id must be set before the call.
void Store::bump(Account& acc, StoredMessage& msg) {
    msg.history_id = ++acc.history_id;
    acc.thread_history[msg.thread_id] = msg.history_id;
}

// Parses the message, finds its thread, then stores and indexes it. An unknown label throws before
// anything is changed. The result refers to the stored message.
StoredMessage& Store::add_message(Account& acc, std::string raw, const std::vector<std::string>& labels,
                                  std::optional<std::int64_t> internal_date, std::optional<std::uint64_t> thread_id,
                                  bool record_history) {
    check_labels(acc, labels);
    StoredMessage msg;
    msg.raw = std::move(raw);
    msg.payload = mime::parse_message(msg.raw);
    if (!internal_date) internal_date = now_ms();
    msg.internal_date = *internal_date;
    msg.id = next_message_id(msg.internal_date);
    // A label given twice is stored once.
    for (const auto& l : labels)
        if (!msg.has(l)) msg.labels.push_back(l);
    msg.snippet = mime::snippet(msg.payload);
    auto mid = mime::message_ids_in(msg.header("Message-ID"));
    msg.message_id_header = mid.empty() ? std::string() : mid.front();
    msg.thread_subject = thread_subject(msg.header("Subject"));
    msg.search_text = mime::body_text(msg.payload);

    // Attachment ids: stable per message and part.
    std::vector<mime::Part*> stack{&msg.payload};
    // Walks the part tree with a stack instead of recursion. The pointers stay good because no
    // part is added or removed on the way.
    while (!stack.empty()) {
        mime::Part* p = stack.back();
        stack.pop_back();
        // Only leaf parts marked as attachments get an id. It is made from the message id and the
        // part id, so it stays the same for as long as the message exists.
        if (p->parts.empty() && p->is_attachment)
            p->attachment_id = "ANGjdJ" + codec::base64url_encode(codec::hex_id(msg.id) + "." + p->part_id, false);
        for (auto& c : p->parts) stack.push_back(&c);
    }

    // As Gmail threads: a message joins the thread of a message its In-Reply-To or References
    // names, and only when their subjects match; a requested thread must be that one.
    std::uint64_t tid = 0;
    auto parents = mime::message_ids_in(msg.header("In-Reply-To"));
    auto refs = mime::message_ids_in(msg.header("References"));
    // References lists the oldest ancestor first, so it is read backwards: for "a b c" the order
    // tried is In-Reply-To, then c, b, a. The nearest stored ancestor that fits wins.
    parents.insert(parents.end(), refs.rbegin(), refs.rend());
    for (const auto& parent : parents) {
        auto it = acc.by_message_id.find(parent);
        const StoredMessage* pm = it == acc.by_message_id.end() ? nullptr : acc.find_message(it->second);
        if (!pm || pm->thread_subject != msg.thread_subject) continue;
        if (thread_id && pm->thread_id != *thread_id) continue;
        tid = pm->thread_id;
        break;
    }
    // Zero means no parent fitted. The message then starts a thread under its own id, even if the
    // caller asked for a certain thread.
    msg.thread_id = tid ? tid : msg.id;
    bump(acc, msg);

    // msg has been moved from after this line, so the rest works on stored.
    auto& stored = acc.messages.emplace(msg.id, std::move(msg)).first->second;
    // If two messages share a Message-ID, the later one takes the index entry; remove_message
    // allows for that.
    if (!stored.message_id_header.empty()) acc.by_message_id[stored.message_id_header] = stored.id;
    auto& members = acc.threads[stored.thread_id];
    members.push_back(stored.id);
    // Sorted by date and then id, because mail may arrive out of date order. The comparison looks
    // up both messages without a null test, so the new one must already be in acc.messages and
    // removed ones must be gone from the list.
    std::stable_sort(members.begin(), members.end(), [&](std::uint64_t a, std::uint64_t b) {
        const auto* ma = acc.find_message(a);
        const auto* mb = acc.find_message(b);
        return std::pair(ma->internal_date, a) < std::pair(mb->internal_date, b);
    });
    add_events_from(acc, stored.payload);
    if (record_history) record(acc, HistoryKind::message_added, stored);
    return stored;
}

// Works out the real difference first and returns false, with no new history id, when nothing
// would change. A label in both lists counts as removed: for a message in INBOX, adding STARRED
// and INBOX while removing INBOX adds STARRED and removes INBOX.
bool Store::modify(Account& acc, StoredMessage& msg, const std::vector<std::string>& add,
                   const std::vector<std::string>& remove) {
    check_labels(acc, add);
    check_labels(acc, remove);
    std::vector<std::string> added, removed;
    for (const auto& l : add) {
        if (std::find(remove.begin(), remove.end(), l) != remove.end()) continue;
        if (!msg.has(l) && std::find(added.begin(), added.end(), l) == added.end()) added.push_back(l);
    }
    for (const auto& l : remove)
        if (msg.has(l) && std::find(removed.begin(), removed.end(), l) == removed.end()) removed.push_back(l);
    if (added.empty() && removed.empty()) return false;
    for (const auto& l : added) msg.labels.push_back(l);
    std::erase_if(msg.labels, [&](const std::string& l) {
        return std::find(removed.begin(), removed.end(), l) != removed.end();
    });
    bump(acc, msg);
    if (!added.empty()) record(acc, HistoryKind::labels_added, msg, added);
    if (!removed.empty()) {
        // Gives each of the two records its own id: from 40, the addition is recorded as 41 and
        // the removal as 42. Both records show the final labels, as both changes are already made.
        if (!added.empty()) bump(acc, msg);
        record(acc, HistoryKind::labels_removed, msg, removed);
    }
    return true;
}

void Store::trash(Account& acc, StoredMessage& msg) {
    // A second call must stop here: INBOX is gone by then, and the flag below would be overwritten
    // with false.
    if (msg.has("TRASH")) return;
    // Read before modify takes INBOX away, so that untrash can bring it back.
    msg.trashed_from_inbox = msg.has("INBOX");
    modify(acc, msg, {"TRASH"}, {"INBOX", "SPAM"});
}

void Store::untrash(Account& acc, StoredMessage& msg) {
    if (!msg.has("TRASH")) return;
    std::vector<std::string> add;
    if (msg.trashed_from_inbox) add.push_back("INBOX");
    msg.trashed_from_inbox = false;
    // The list was built before the flag was reset, so INBOX returns in the same change that
    // removes TRASH.
    modify(acc, msg, add, {"TRASH"});
}

// Clears the message from the thread, the Message-ID index and the drafts. The message itself goes
// last, because msg refers to it until then.
void Store::remove_message(Account& acc, std::uint64_t id) {
    auto it = acc.messages.find(id);
    if (it == acc.messages.end()) throw StoreError{404, "Requested entity was not found."};
    StoredMessage& msg = it->second;
    // The deletion gets its own history id, and the record is taken while the message still
    // exists.
    bump(acc, msg);
    record(acc, HistoryKind::message_deleted, msg);
    auto& members = acc.threads[msg.thread_id];
    std::erase(members, id);
    // bump has just written this thread's history entry, so with the last message both the thread
    // and that entry are removed.
    if (members.empty()) {
        acc.threads.erase(msg.thread_id);
        acc.thread_history.erase(msg.thread_id);
    }
    // The index may by now point to another message with the same Message-ID, and that entry must
    // stay.
    if (auto ix = acc.by_message_id.find(msg.message_id_header); ix != acc.by_message_id.end() && ix->second == id)
        acc.by_message_id.erase(ix);
    std::erase_if(acc.drafts, [&](const Draft& d) { return d.message_id == id; });
    acc.messages.erase(it);
}

// Stores the completed message under SENT, then hands it to the local recipients. The returned
// message may also carry INBOX and UNREAD if the sender wrote to their own address.
StoredMessage& Store::send(Account& acc, std::string raw, std::optional<std::uint64_t> thread_id) {
    raw = complete_outgoing(std::move(raw), acc.email);
    StoredMessage& sent = add_message(acc, std::move(raw), {"SENT"}, now_ms(), thread_id);
    deliver_locally(acc, sent);
    return sent;
}

void Store::deliver_locally(const Account& from, const StoredMessage& sent) {
    for (const auto& r : recipients_of(sent)) {
        Account* to = account(r);
        // Addresses without an account here are skipped without an error.
        if (!to) continue;
        if (to->email == from.email) {
            // Mail to oneself stays a single message that is both sent and received; no second
            // copy is made.
            if (StoredMessage* self = to->find_message(sent.id)) modify(*to, *self, {"INBOX", "UNREAD"}, {});
            continue;
        }
        // The recipient's copy never shows the Bcc line.
        auto [head, body] = mime::split_header_body(sent.raw);
        std::string copy;
        // Rebuilt from the parsed headers, so the copy's header lines may be laid out differently
        // from the sender's text, while the body is taken over as it is.
        for (const auto& h : mime::parse_headers(head))
            if (!codec::iequals(h.name, "Bcc")) copy += h.name + ": " + h.value + "\r\n";
        copy += "\r\n";
        copy += body;
        // No thread is passed on, since the sender's thread ids mean nothing in the recipient's
        // account. The copy finds its thread through its own headers.
        add_message(*to, std::move(copy), {"INBOX", "UNREAD"}, now_ms(), std::nullopt);
    }
}

// Empty visibility values get the defaults "show" and "labelShow".
Label& Store::create_label(Account& acc, const std::string& name, std::optional<LabelColor> color,
                           const std::string& message_list_visibility, const std::string& label_list_visibility) {
    if (codec::trim(name).empty()) throw StoreError{400, "Invalid label name"};
    // System labels are in the same list, so "inbox" conflicts with INBOX.
    if (acc.find_label_by_name(name)) throw StoreError{409, "Label name exists or conflicts"};
    Label l;
    // The counter only goes up, so the id of a deleted label is not handed out again.
    l.id = "Label_" + std::to_string(acc.next_user_label++);
    l.name = name;
    l.color = std::move(color);
    l.message_list_visibility = message_list_visibility.empty() ? "show" : message_list_visibility;
    l.label_list_visibility = label_list_visibility.empty() ? "labelShow" : label_list_visibility;
    acc.labels.push_back(std::move(l));
    return acc.labels.back();
}

void Store::delete_label(Account& acc, const std::string& id) {
    Label* l = acc.find_label(id);
    if (!l) throw StoreError{404, "Requested entity was not found."};
    if (l->system) throw StoreError{400, "Invalid delete request"};
    // Must come before the label is erased, because modify rejects ids the account does not know.
    // It changes labels but adds or removes no message, so the loop over the map stays valid. Each
    // affected message gets its own history record.
    for (auto& [mid, msg] : acc.messages)
        if (msg.has(id)) modify(acc, msg, {}, {id});
    std::erase_if(acc.labels, [&](const Label& x) { return x.id == id; });
}

// Drops the records but keeps the counter running, and moves the oldest known id up to the present
// one.
void Store::forget_history(Account& acc) {
    acc.history.clear();
    acc.oldest_history_id = acc.history_id;
}

void Store::prune_history(Account& acc) {
    auto cutoff = std::chrono::system_clock::now() - history_window;
    // Records are appended as they happen, so the oldest is at the front and the loop can stop at
    // the first one inside the window.
    while (!acc.history.empty() && acc.history.front().at < cutoff) {
        // The mark ends at the id of the last record dropped. max keeps it from going back after
        // forget_history has raised it.
        acc.oldest_history_id = std::max(acc.oldest_history_id, acc.history.front().id);
        acc.history.pop_front();
    }
}

// Only checks and changes nothing. It is stricter than modify, which trash, untrash and local
// delivery call directly: SENT and DRAFT cannot be added or removed by hand.
void Store::check_user_label_change(const Account& acc, const StoredMessage& msg, const std::vector<std::string>& add,
                                    const std::vector<std::string>& remove) const {
    check_labels(acc, add);
    check_labels(acc, remove);
    for (const auto* list : {&add, &remove})
        for (const auto& l : *list)
            if (l == "SENT" || l == "DRAFT") throw StoreError{400, "Invalid label: " + l, "invalidArgument"};
    // Two empty lists pass even for a draft, since they change nothing.
    if (msg.has("DRAFT") && !(add.empty() && remove.empty()))
        throw StoreError{400, "Labels cannot be applied to a draft message", "invalidArgument"};
}

// --- loading ---------------------------------------------------------------------------------

namespace {

// Files are collected in full before the first is added, so that they can be sorted by date.
struct PendingFile {
    std::string raw;
    std::vector<std::string> labels;
    std::int64_t date = 0;  // from the Date header, else the time it was added
    std::string name;
};

}  // namespace

// Accepts either one account's folder, with manifest.json directly inside, or a folder whose
// subfolders each hold one. Subfolders without a manifest are ignored.
void Store::load_folder(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    if (!fs::is_directory(folder)) throw std::runtime_error("no mailbox folder " + folder.string());
    std::vector<fs::path> account_dirs;
    if (fs::exists(folder / "manifest.json")) {
        account_dirs.push_back(folder);
    } else {
        for (const auto& e : fs::directory_iterator(folder))
            if (e.is_directory() && fs::exists(e.path() / "manifest.json")) account_dirs.push_back(e.path());
        // Directory iteration has no defined order, so sorting keeps the accounts the same from
        // run to run.
        std::sort(account_dirs.begin(), account_dirs.end());
    }
    // The manifest's "order" puts the main account first.
    std::vector<std::pair<int, fs::path>> ordered;
    for (const auto& dir : account_dirs) {
        auto m = nlohmann::json::parse(read_file(dir / "manifest.json"));
        // A manifest without "order" counts as 100, behind those with smaller numbers.
        ordered.emplace_back(m.value("order", 100), dir);
    }
    // A stable sort, so folders of equal order stay sorted by path.
    std::stable_sort(ordered.begin(), ordered.end(), [](auto& a, auto& b) { return a.first < b.first; });

    for (const auto& [order, dir] : ordered) {
        nlohmann::json m;
        try {
            m = nlohmann::json::parse(read_file(dir / "manifest.json"));
        } catch (const nlohmann::json::exception& e) {
            throw std::runtime_error("bad manifest in " + dir.string() + ": " + e.what());
        }
        // The email is required: at() throws without it. The name is optional, and add_account
        // then takes the part before the '@'.
        Account& acc = add_account(m.at("email").get<std::string>(), m.value("name", std::string()));
        // User labels keep the ids the manifest gives them.
        for (const auto& jl : m.value("labels", nlohmann::json::array())) {
            Label l;
            l.id = jl.at("id").get<std::string>();
            l.name = jl.value("name", l.id);
            l.message_list_visibility = jl.value("messageListVisibility", "show");
            l.label_list_visibility = jl.value("labelListVisibility", "labelShow");
            if (jl.contains("color"))
                l.color = LabelColor{jl["color"].value("textColor", ""), jl["color"].value("backgroundColor", "")};
            if (l.id.starts_with("Label_")) {
                if (auto n = codec::parse_u64(l.id.substr(6)))
                    acc.next_user_label = std::max<int>(acc.next_user_label, int(*n) + 1);
            }
            // A label the account already has, such as a system label, keeps its present settings.
            if (!acc.find_label(l.id)) acc.labels.push_back(std::move(l));
        }
        for (const auto& js : m.value("sendAs", nlohmann::json::array())) {
            SendAs s;
            s.email = codec::lower(js.at("sendAsEmail").get<std::string>());
            s.display_name = js.value("displayName", "");
            s.reply_to = js.value("replyToAddress", "");
            s.signature = js.value("signature", "");
            s.is_default = js.value("isDefault", false);
            // At most one address may be the default, so a new one first clears the flag on the
            // others.
            if (s.is_default)
                for (auto& other : acc.send_as) other.is_default = false;
            // add_account has already made the primary entry, so the manifest's name and signature
            // are merged into it and no duplicate is added. An empty name keeps the present one.
            if (s.email == acc.email) {
                acc.send_as.front().display_name = s.display_name.empty() ? acc.send_as.front().display_name : s.display_name;
                acc.send_as.front().signature = s.signature;
                continue;
            }
            acc.send_as.push_back(s);
        }
        std::vector<std::string> default_labels =
            m.value("defaultLabels", std::vector<std::string>{"INBOX"});
        auto file_labels = m.value("messages", nlohmann::json::object());
        std::vector<PendingFile> files;
        for (const auto& e : fs::directory_iterator(dir)) {
            if (!e.is_regular_file() || e.path().extension() != ".eml") continue;
            PendingFile f;
            f.name = e.path().filename().string();
            f.raw = without_mbox_envelope(read_file(e.path()));
            // Labels given for a file replace the default labels and are not added to them.
            f.labels = file_labels.contains(f.name) ? file_labels[f.name].get<std::vector<std::string>>() : default_labels;
            auto [head, body] = mime::split_header_body(f.raw);
            auto date = mime::header(mime::parse_headers(head), "Date");
            auto parsed = date ? codec::parse_mail_date(*date) : std::nullopt;
            // A missing or unreadable Date header falls back to the time of loading, which sorts
            // such files after older mail.
            f.date = parsed.value_or(now_ms());
            files.push_back(std::move(f));
        }
        // Oldest first, so that a parent is stored before its reply looks for it. The name settles
        // equal dates, as directory order is not fixed.
        std::sort(files.begin(), files.end(),
                  [](const PendingFile& a, const PendingFile& b) { return std::pair(a.date, a.name) < std::pair(b.date, b.name); });
        std::vector<std::pair<std::string, std::uint64_t>> drafts;
        for (auto& f : files) {
            try {
                // The last argument keeps loaded mail out of the history, though each file still
                // uses up a history id.
                auto& msg = add_message(acc, std::move(f.raw), f.labels, f.date, std::nullopt, false);
                if (msg.has("DRAFT")) drafts.emplace_back(f.name, msg.id);
            } catch (const StoreError& e) {
                // Names the file, so that an unknown label in the manifest can be traced to its
                // entry.
                throw std::runtime_error(dir.string() + "/" + f.name + ": " + e.message);
            }
        }
        // Draft ids are numbered from the account's own counter, in the date order of the files.
        for (auto& [name, id] : drafts) acc.drafts.push_back({"r" + std::to_string(1000 + acc.next_draft++), id});
        // The history starts after the loaded mail, so the ids used while loading count as already
        // past.
        acc.oldest_history_id = acc.history_id;
    }
}

}  // namespace vantor::testpeer
