// A Gmail-compatible HTTP server for tests and the demo: the Gmail REST interface (users.*),
// the OAuth 2.0 endpoints, Calendar events list/patch and the multipart batch endpoint,
// over plain HTTP on 127.0.0.1.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantor::testpeer {

struct ServerOptions {
    int port = 0;                                     // 0: a free loopback port
    std::chrono::seconds token_lifetime{3600};        // lifetime of issued access tokens
    bool quota_enabled = true;                        // per-user quota meter
    int quota_units_per_second = 250;                 // moving one-second window per user
    std::string client_id;                            // empty: any client id is accepted
    std::string client_secret;                        // empty: the secret is not checked
    int max_concurrent_requests_per_user = 10;        // past it: 429 "Too many concurrent requests for user"; 0: no limit
    std::chrono::milliseconds history_window{std::chrono::hours(24 * 7)};  // older start ids get 404
    std::vector<std::string> withheld_scopes;         // scopes the authorisation page leaves out (unticked)
    std::string sign_in_account;                      // the account a request without login_hint signs in (empty: the first)
};

// One message to add while running (or before start).
struct NewMessage {
    std::string rfc822;                                // the message as it would arrive
    std::vector<std::string> label_ids{"INBOX", "UNREAD"};
    std::optional<std::int64_t> internal_date_ms;      // default: now
    // Threading is Gmail's: References/In-Reply-To naming a message of the thread, and the same subject
    // once Re:/Fwd: prefixes are set aside. A thread id given here must also be that thread.
    std::string thread_id;
};

struct AddedMessage {
    std::string id;
    std::string thread_id;
    std::uint64_t history_id = 0;
};

struct Color {
    std::string text_color;
    std::string background_color;
};

struct SendAsAlias {
    std::string email;
    std::string display_name;
    std::string signature;
    std::string reply_to;
    bool is_default = false;
};

// What a fault does to the requests it matches.
struct Fault {
    std::string path_prefix;                           // matched against the request path (no query)
    std::string path_regex;                            // used instead of the prefix when not empty
    std::string method;                                // empty: any method
    int status = 0;                                    // 0: no status; 403, 429, 500, 503...
    std::string reason;                                // empty: the usual reason for the status
    // >= 0: sent as a Retry-After header (Gmail sends none; a rate limit's wait is in its message,
    // "Retry after <time>", this many seconds from now; without one, now).
    int retry_after_seconds = -1;
    std::chrono::milliseconds delay{0};                // wait before answering (or failing)
    bool drop_connection = false;                      // close the socket without an answer
    // With no status: the server answers the call itself and this rewrites its body (a damaged resource).
    std::function<void(std::string& body)> rewrite_body;
    int times = -1;                                    // -1: every match; else that many matches
    // Called on the server's thread when a matching call arrives, before anything else is done with it.
    std::function<void()> on_arrival;
    // With no status: called once the server has carried the call out, before its answer goes back.
    std::function<void()> on_applied;
    // The status or dropped connection comes after the server has carried the call out (a change made whose
    // answer is lost), not instead of it; on_applied runs before it.
    bool after_call = false;
};

struct LoggedRequest {
    std::string method;
    std::string path;                                  // decoded path, no query
    std::string query;                                 // raw query string, no '?'
    std::vector<std::pair<std::string, std::string>> headers;  // bearer tokens replaced
    std::string body;
    int status = 0;                                    // status answered (0: dropped)
    bool in_batch = false;                             // an inner call of a batch request
    std::string account;                               // the account of the token, when known
    std::chrono::steady_clock::time_point received;    // when the server took it up

    // A query parameter (decoded), first occurrence.
    std::optional<std::string> param(const std::string& name) const;
};

struct Tokens {
    std::string access_token;
    std::string refresh_token;
};

class GmailTestServer {
public:
    explicit GmailTestServer(ServerOptions options = {});
    ~GmailTestServer();
    GmailTestServer(const GmailTestServer&) = delete;
    GmailTestServer& operator=(const GmailTestServer&) = delete;

    // --- mailboxes -------------------------------------------------------------------------
    // Loads a folder holding one sub-folder per account (or one account folder itself): each has
    // a manifest.json and .eml files. Throws std::runtime_error on a malformed manifest.
    void load_mailbox(const std::filesystem::path& folder);
    // The compiled-in location of the sample mailbox.
    static std::filesystem::path sample_mailbox();
    // Writes a deterministic mailbox of `messages` messages for one account (bench@vantor.test) into
    // `folder`: threads of 1 to 30 messages, several labels, attachments, charsets and encodings.
    static void generate_mailbox(const std::filesystem::path& folder, std::size_t messages);

    void add_account(const std::string& email, const std::string& display_name = {});
    std::vector<std::string> accounts() const;

    // Changes below record history as Gmail does. They throw std::invalid_argument on an unknown
    // account, message or label.
    AddedMessage add_message(const std::string& account, const NewMessage& message);
    void modify_labels(const std::string& account, const std::string& message_id,
                       const std::vector<std::string>& add, const std::vector<std::string>& remove);
    void delete_message(const std::string& account, const std::string& message_id);
    std::string create_label(const std::string& account, const std::string& name,
                             std::optional<Color> color = std::nullopt);
    void add_send_as(const std::string& account, const SendAsAlias& alias);

    std::vector<std::string> message_labels(const std::string& account, const std::string& message_id) const;
    std::vector<std::string> message_ids(const std::string& account) const;  // oldest first
    // The account's messages as they were added (raw, label ids, internal date, thread id), for a peer that is
    // given the same mail another way.
    std::vector<NewMessage> stored_messages(const std::string& account) const;
    // The account's labels' names by id (system labels named as Gmail names them: "INBOX", "SENT").
    std::map<std::string, std::string> label_names(const std::string& account) const;
    std::uint64_t history_id(const std::string& account) const;
    // Drops every history record kept so far: older start ids then get 404.
    void forget_history(const std::string& account);
    // How long history is kept (a week by default): start ids older than that get 404.
    void set_history_window(std::chrono::milliseconds window);
    // The responseStatus of an attendee of a calendar event, looked up by its iCalUID.
    std::optional<std::string> attendee_response(const std::string& account, const std::string& ical_uid,
                                                 const std::string& attendee_email) const;

    // --- server ----------------------------------------------------------------------------
    bool start();                                      // binds 127.0.0.1 and waits until serving
    void stop();
    bool is_running() const;
    int port() const;
    std::string base_url() const;                      // "http://127.0.0.1:<port>"

    // --- tokens ----------------------------------------------------------------------------
    // The default scope is what the client asks for at sign-in.
    Tokens issue_tokens(const std::string& account,
                        const std::string& scope = "https://mail.google.com/ openid email profile "
                                                   "https://www.googleapis.com/auth/calendar "
                                                   "https://www.googleapis.com/auth/gmail.settings.basic");
    std::string issue_token(const std::string& account) { return issue_tokens(account).access_token; }
    void expire_access_tokens();                       // every access token issued so far
    void expire_access_token(const std::string& access_token);
    // The user took the client's access away (or the sign-in expired): every token of the account issued so far
    // is refused, and its refresh tokens get invalid_grant.
    void revoke_sign_in(const std::string& account);
    void set_token_lifetime(std::chrono::seconds lifetime);
    // Scopes the authorisation page leaves out of what is asked, as a user who unticks them.
    void withhold_scopes(std::vector<std::string> scopes);
    // The account the authorisation page signs in when the request names none, as a user picks one there.
    void sign_in_as(const std::string& account);

    // --- avatar services ---------------------------------------------------------------------
    // Gravatar ("GET /avatar/<md5 of the address>?s=256&d=404") and the icon storage service ("POST /api/big"
    // with {"domain", "version"} and the credential header). Without a picture each answers 404; empty bytes
    // take the picture away.
    void set_gravatar_picture(const std::string& mail, std::string bytes);
    // The picture of the account's Google profile (its user info's "picture"), a default one until set; empty
    // bytes take it away.
    void set_account_picture(const std::string& account, std::string bytes);
    void set_storage_icon(const std::string& domain, std::string bytes);
    // The header and "user:secret" credential the storage service wants (defaults below).
    void set_storage_credential(const std::string& header, const std::string& credential);
    static constexpr const char* default_storage_header = "X-Icon-Auth";
    static constexpr const char* default_storage_credential = "iconkey_testdemoabc:iconsec_1testdemoabcd";
    // A square PNG of one colour, for pictures of the tests and the demo.
    static std::string square_png(int side, unsigned char red, unsigned char green, unsigned char blue);

    // --- faults and quota ------------------------------------------------------------------
    int inject_fault(const Fault& fault);              // returns an id for clear_fault
    void clear_fault(int id);
    void clear_faults();
    void set_quota_enabled(bool enabled);
    void set_quota_limit(int units_per_second);
    void reset_quota();
    void set_concurrent_request_limit(int per_user);  // 0: no limit
    int requests_in_progress(const std::string& account) const;  // the account's calls holding a slot now

    // --- request log -----------------------------------------------------------------------
    std::vector<LoggedRequest> requests() const;
    void clear_requests();
    // Blocks until a request for `path` is in the log (true), or `timeout` has passed (false).
    bool wait_for_request(const std::string& path, std::chrono::milliseconds timeout) const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantor::testpeer
