// The public face of the peer: mailbox scripting, start and stop, tokens, faults, quota, log.
#include "GmailTestServer.h"

#include "Codec.h"
#include "HttpFrontend.h"
#include "ServerImpl.h"

#include <algorithm>
#include <stdexcept>

#ifndef VANTOR_GMAIL_SAMPLE_DIR
// A build can set this to its own folder; the fallback is a relative path, so it depends on the
// working directory.
#define VANTOR_GMAIL_SAMPLE_DIR "sample"
#endif

namespace vantor::testpeer {

namespace {

// Gives the methods below one way to refuse an unknown address. The reference points into the
// store, so callers hold state_mutex for as long as they use it.
Account& account_or_throw(Store& store, const std::string& email) {
    Account* acc = store.account(email);
    if (!acc) throw std::invalid_argument("unknown account " + email);
    return *acc;
}

// Runs a store operation and turns its StoreError into std::invalid_argument, keeping the message
// but not the HTTP status. The auto return type yields a value, never a reference into the store.
template <class F>
auto translating(F&& f) {
    try {
        return f();
    } catch (const StoreError& e) {
        throw std::invalid_argument(e.message);
    }
}

}  // namespace

// Only builds the state; nothing listens until start() is called, so mailboxes can be filled
// first.
GmailTestServer::GmailTestServer(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// Stops the frontend while impl_ still exists, since the members are destroyed only after this
// body.
GmailTestServer::~GmailTestServer() { stop(); }

void GmailTestServer::load_mailbox(const std::filesystem::path& folder) {
    // Two mutexes split the state: state_mutex covers mailboxes, tokens and sign-in options,
    // meta_mutex covers faults, quota, running requests and the log. No method here takes both, so
    // no lock order arises between them.
    std::lock_guard lock(impl_->state_mutex);
    impl_->store.load_folder(folder);
}

std::filesystem::path GmailTestServer::sample_mailbox() { return VANTOR_GMAIL_SAMPLE_DIR; }

void GmailTestServer::add_account(const std::string& email, const std::string& display_name) {
    std::lock_guard lock(impl_->state_mutex);
    impl_->store.add_account(email, display_name);
}

std::vector<std::string> GmailTestServer::accounts() const {
    std::lock_guard lock(impl_->state_mutex);
    return impl_->store.account_emails();
}

AddedMessage GmailTestServer::add_message(const std::string& account, const NewMessage& message) {
    std::lock_guard lock(impl_->state_mutex);
    Account& acc = account_or_throw(impl_->store, account);
    std::optional<std::uint64_t> tid;
    // Thread ids are hex text outside and numbers in the store. Text that does not parse gives
    // nullopt, the same as an empty id.
    if (!message.thread_id.empty()) tid = codec::parse_hex_id(message.thread_id);
    return translating([&] {
        auto& msg = impl_->store.add_message(acc, message.rfc822, message.label_ids, message.internal_date_ms, tid);
        // Copies the ids out while the lock is held, so the result stays valid when the message
        // later changes or goes.
        return AddedMessage{codec::hex_id(msg.id), codec::hex_id(msg.thread_id), msg.history_id};
    });
}

void GmailTestServer::modify_labels(const std::string& account, const std::string& message_id,
                                    const std::vector<std::string>& add, const std::vector<std::string>& remove) {
    std::lock_guard lock(impl_->state_mutex);
    Account& acc = account_or_throw(impl_->store, account);
    translating([&] {
        // The message is looked up inside the lambda so that an unknown id is also reported as
        // std::invalid_argument.
        impl_->store.modify(acc, message_or_throw(acc, message_id), add, remove);
        return 0;
    });
}

void GmailTestServer::delete_message(const std::string& account, const std::string& message_id) {
    std::lock_guard lock(impl_->state_mutex);
    Account& acc = account_or_throw(impl_->store, account);
    translating([&] {
        impl_->store.remove_message(acc, message_or_throw(acc, message_id).id);
        return 0;
    });
}

std::string GmailTestServer::create_label(const std::string& account, const std::string& name, std::optional<Color> color) {
    std::lock_guard lock(impl_->state_mutex);
    Account& acc = account_or_throw(impl_->store, account);
    std::optional<LabelColor> c;
    if (color) c = LabelColor{color->text_color, color->background_color};
    return translating([&] { return impl_->store.create_label(acc, name, c, {}, {}).id; });
}

// Stores the address in lower case and adds the alias at the end of the account's list.
void GmailTestServer::add_send_as(const std::string& account, const SendAsAlias& alias) {
    std::lock_guard lock(impl_->state_mutex);
    Account& acc = account_or_throw(impl_->store, account);
    SendAs s;
    s.email = codec::lower(alias.email);
    s.display_name = alias.display_name;
    s.signature = alias.signature;
    s.reply_to = alias.reply_to;
    s.is_default = alias.is_default;
    // A new default takes the flag from the other entries before it is added, so it ends up as the
    // only default.
    if (s.is_default)
        for (auto& other : acc.send_as) other.is_default = false;
    acc.send_as.push_back(std::move(s));
}

std::vector<std::string> GmailTestServer::message_labels(const std::string& account, const std::string& message_id) const {
    std::lock_guard lock(impl_->state_mutex);
    Account& acc = account_or_throw(impl_->store, account);
    // The lambda returns the labels by value, so the caller gets a copy made under the lock.
    return translating([&] { return message_or_throw(acc, message_id).labels; });
}

std::vector<std::string> GmailTestServer::message_ids(const std::string& account) const {
    std::lock_guard lock(impl_->state_mutex);
    Account& acc = account_or_throw(impl_->store, account);
    std::vector<std::string> out;
    for (const auto& [id, msg] : acc.messages) out.push_back(codec::hex_id(id));
    return out;
}

// Returns copies in the form add_message takes, with the thread id as hex text, so a stored
// message can be added to another account as it is.
std::vector<NewMessage> GmailTestServer::stored_messages(const std::string& account) const {
    std::lock_guard lock(impl_->state_mutex);
    Account& acc = account_or_throw(impl_->store, account);
    std::vector<NewMessage> out;
    for (const auto& [id, msg] : acc.messages) {
        out.push_back({msg.raw, msg.labels, msg.internal_date, codec::hex_id(msg.thread_id)});
    }
    return out;
}

std::map<std::string, std::string> GmailTestServer::label_names(const std::string& account) const {
    std::lock_guard lock(impl_->state_mutex);
    std::map<std::string, std::string> names;
    for (const auto& label : account_or_throw(impl_->store, account).labels) names[label.id] = label.name;
    return names;
}

std::uint64_t GmailTestServer::history_id(const std::string& account) const {
    std::lock_guard lock(impl_->state_mutex);
    return account_or_throw(impl_->store, account).history_id;
}

void GmailTestServer::forget_history(const std::string& account) {
    std::lock_guard lock(impl_->state_mutex);
    impl_->store.forget_history(account_or_throw(impl_->store, account));
}

void GmailTestServer::set_history_window(std::chrono::milliseconds window) {
    std::lock_guard lock(impl_->state_mutex);
    impl_->store.history_window = window;
}

// The UID must match exactly, the address in any case. The search goes on through further events
// with the same UID until one has the attendee; nullopt means there is no such event or no such
// attendee.
std::optional<std::string> GmailTestServer::attendee_response(const std::string& account, const std::string& ical_uid,
                                                              const std::string& attendee_email) const {
    std::lock_guard lock(impl_->state_mutex);
    const Account& acc = account_or_throw(impl_->store, account);
    for (const auto& ev : acc.events) {
        if (ev.ical_uid != ical_uid) continue;
        for (const auto& a : ev.attendees)
            if (codec::iequals(a.email, attendee_email)) return a.response_status;
    }
    return std::nullopt;
}

// The lifecycle calls go straight to the frontend and take neither mutex.
bool GmailTestServer::start() { return impl_->frontend->start(impl_->options.port); }
void GmailTestServer::stop() { impl_->frontend->stop(); }
bool GmailTestServer::is_running() const { return impl_->frontend->is_running(); }
int GmailTestServer::port() const { return impl_->frontend->port(); }
// Asks for the port on each call, so the URL follows the frontend's current port; read it after
// start().
std::string GmailTestServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port()); }

Tokens GmailTestServer::issue_tokens(const std::string& account, const std::string& scope) {
    std::lock_guard lock(impl_->state_mutex);
    Account& acc = account_or_throw(impl_->store, account);
    // Uses the address as the store has it, not as the caller wrote it, so tokens name the account
    // in one spelling.
    return impl_->issue(acc.email, scope, impl_->options.client_id);
}

// Moves each expiry one second into the past, so the tokens count as expired at once. Refresh
// tokens are left alone, so a client can still be tested on renewing its access.
void GmailTestServer::expire_access_tokens() {
    std::lock_guard lock(impl_->state_mutex);
    for (auto& [token, info] : impl_->access_tokens) info.expires_at = Clock::now() - std::chrono::seconds(1);
}

void GmailTestServer::expire_access_token(const std::string& access_token) {
    std::lock_guard lock(impl_->state_mutex);
    auto it = impl_->access_tokens.find(access_token);
    // A token that is not known is ignored.
    if (it != impl_->access_tokens.end()) it->second.expires_at = Clock::now() - std::chrono::seconds(1);
}

// Marks both kinds of token, so renewing fails as well as access. The tokens stay in their maps,
// and |= keeps those revoked earlier for other accounts as they are. An account without tokens
// changes nothing.
void GmailTestServer::revoke_sign_in(const std::string& account) {
    std::lock_guard lock(impl_->state_mutex);
    for (auto& [token, info] : impl_->access_tokens) info.revoked |= info.account == account;
    for (auto& [token, info] : impl_->refresh_tokens) info.revoked |= info.account == account;
}

void GmailTestServer::set_token_lifetime(std::chrono::seconds lifetime) {
    std::lock_guard lock(impl_->state_mutex);
    // Changes the setting only; tokens already issued keep the expiry they have.
    impl_->options.token_lifetime = lifetime;
}

void GmailTestServer::withhold_scopes(std::vector<std::string> scopes) {
    std::lock_guard lock(impl_->state_mutex);
    impl_->options.withheld_scopes = std::move(scopes);
}

void GmailTestServer::sign_in_as(const std::string& account) {
    std::lock_guard lock(impl_->state_mutex);
    impl_->options.sign_in_account = account;
}

// Registers a copy of the fault and returns an id for clear_fault. An empty path_regex leaves the
// pattern unset.
int GmailTestServer::inject_fault(const Fault& fault) {
    ActiveFault f;
    f.fault = fault;
    // Built before the lock is taken and before the list changes, so a pattern that fails to
    // compile adds no fault.
    if (!fault.path_regex.empty()) f.regex.emplace(fault.path_regex);
    f.remaining = fault.times;
    std::lock_guard lock(impl_->meta_mutex);
    f.id = impl_->next_fault_id++;
    impl_->faults.push_back(std::move(f));
    // f has been moved from, so the id is read from the stored entry.
    return impl_->faults.back().id;
}

void GmailTestServer::clear_fault(int id) {
    std::lock_guard lock(impl_->meta_mutex);
    // Ids count up and are not reused, so clearing an old one cannot hit a newer fault; an unknown
    // id does nothing.
    std::erase_if(impl_->faults, [&](const ActiveFault& f) { return f.id == id; });
}

void GmailTestServer::clear_faults() {
    std::lock_guard lock(impl_->meta_mutex);
    impl_->faults.clear();
}

void GmailTestServer::set_quota_enabled(bool enabled) {
    std::lock_guard lock(impl_->meta_mutex);
    // The quota options are guarded by meta_mutex, unlike the token options in the same struct.
    impl_->options.quota_enabled = enabled;
}

void GmailTestServer::set_quota_limit(int units_per_second) {
    std::lock_guard lock(impl_->meta_mutex);
    impl_->options.quota_units_per_second = units_per_second;
}

void GmailTestServer::reset_quota() {
    std::lock_guard lock(impl_->meta_mutex);
    // Forgets the units used so far; the limit and the enabled flag stay as set.
    impl_->quota_window.clear();
}

void GmailTestServer::set_concurrent_request_limit(int per_user) {
    std::lock_guard lock(impl_->meta_mutex);
    impl_->options.max_concurrent_requests_per_user = per_user;
}

int GmailTestServer::requests_in_progress(const std::string& account) const {
    std::lock_guard lock(impl_->meta_mutex);
    auto it = impl_->in_flight.find(account);
    // An account without an entry has no running requests; find() avoids adding one just by
    // asking.
    return it == impl_->in_flight.end() ? 0 : it->second;
}

std::vector<LoggedRequest> GmailTestServer::requests() const {
    std::lock_guard lock(impl_->meta_mutex);
    return impl_->log;
}

// Waits until a request with exactly this path is in the log and returns false if the timeout
// passes first. An entry already there counts at once, so call clear_requests() before waiting for
// a new one.
bool GmailTestServer::wait_for_request(const std::string& path, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->meta_mutex);
    // wait_for releases the mutex while it sleeps, so requests can be logged meanwhile, and tests
    // the log again after each wake-up.
    return impl_->logged_request.wait_for(lock, timeout, [&] {
        return std::any_of(impl_->log.begin(), impl_->log.end(), [&](const LoggedRequest& r) { return r.path == path; });
    });
}

void GmailTestServer::clear_requests() {
    std::lock_guard lock(impl_->meta_mutex);
    // Must come before clear(), which sets the size to 0. The sum log_cleared + log.size() thus
    // stays the same: with 3 entries cleared and 2 logged later it is 5.
    impl_->log_cleared += impl_->log.size();
    impl_->log.clear();
}

}  // namespace vantor::testpeer
