// The server's inner state and the dispatcher shared by the resource handlers.
#pragma once

#include "GmailTestServer.h"
#include "HttpTypes.h"
#include "Store.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>

namespace vantor::testpeer {

class HttpFrontend;
using json = nlohmann::json;
using Clock = std::chrono::system_clock;

// One call being answered: the request, the response, the path's captured groups and, for
// Gmail and Calendar calls, the account the token belongs to.
struct Call {
    const PeerRequest& req;
    PeerResponse& res;
    std::vector<std::string> groups;
    Account* account = nullptr;
    std::string token_account;
    std::string token_scope;  // the scopes granted to the call's token
};

// gmail: a token for the path's user id, charged to the quota; token: any valid token.
enum class AuthKind { none, gmail, token };

// A route's pattern below one user's mailbox: "^/gmail/v1/users/{id}" + tail, the id as first capture.
inline std::regex user_path(const std::string& tail) { return std::regex("^/gmail/v1/users/([^/]+)" + tail); }

struct Route {
    std::string method;
    std::regex pattern;
    std::string name;  // "messages.get": the quota table's method name
    AuthKind auth = AuthKind::gmail;
    bool locked = true;  // runs under the store lock
    std::function<void(GmailTestServer::Impl&, Call&)> handler;
};

struct AccessToken {
    std::string account;
    std::string scope;
    std::string client_id;
    std::string refresh_token;
    Clock::time_point expires_at;
    bool revoked = false;
};

struct RefreshToken {
    std::string account;
    std::string scope;
    std::string client_id;
    bool revoked = false;
};

struct AuthCode {
    std::string account;
    std::string client_id;
    std::string redirect_uri;
    std::string challenge;
    std::string challenge_method;
    std::string scope;
    Clock::time_point issued;
    bool used = false;
};

struct ActiveFault {
    int id = 0;
    Fault fault;
    std::optional<std::regex> regex;
    int remaining = -1;
};

class GmailTestServer::Impl {
public:
    explicit Impl(ServerOptions options);
    ~Impl();

    // Answers one request (top level or inside a batch): faults, authorisation, quota, handler.
    void handle(const PeerRequest& req, PeerResponse& res);

    // Helpers for the handlers.
    static void send_json(PeerResponse& res, const json& body, int status = 200);
    static void send_error(PeerResponse& res, int status, const std::string& message, const std::string& reason = {},
                           const std::string& domain = "global");
    static void send_insufficient_scope(PeerResponse& res);  // 403 insufficientPermissions
    static json parse_body(const PeerRequest& req);  // throws StoreError 400 on bad JSON
    std::optional<std::string> token_account(const std::string& access_token);
    Tokens issue(const std::string& account, const std::string& scope, const std::string& client_id);
    int quota_cost(const std::string& method) const;

    ServerOptions options;
    Store store;
    std::mutex state_mutex;  // the store, tokens and codes
    std::map<std::string, AccessToken> access_tokens;
    std::map<std::string, RefreshToken> refresh_tokens;
    std::map<std::string, AuthCode> auth_codes;

    std::mutex meta_mutex;  // faults, quota, log
    std::condition_variable logged_request;  // a request joined the log
    std::vector<ActiveFault> faults;
    int next_fault_id = 1;
    std::map<std::string, std::deque<std::pair<std::chrono::steady_clock::time_point, int>>> quota_window;
    std::vector<LoggedRequest> log;
    // Entries cleared so far: a request in flight keeps its sequence number, and finds its entry gone
    // (not another request's) when a test cleared the log meanwhile.
    std::size_t log_cleared = 0;
    LoggedRequest* logged(std::size_t seq) {
        return seq >= log_cleared && seq - log_cleared < log.size() ? &log[seq - log_cleared] : nullptr;
    }
    std::map<std::string, int> in_flight;  // requests in progress per user

    std::vector<Route> routes;
    std::unique_ptr<HttpFrontend> frontend;

    // The avatar services' pictures (Gravatar by the address's MD5, the storage service by domain) and the
    // storage credential. Guarded by meta_mutex.
    std::map<std::string, std::string> gravatar_pictures;
    // The accounts' own pictures by user id, empty for an account without one (no picture in its user info); an
    // account not in the table has the server's default picture.
    std::map<std::string, std::string> account_pictures;
    std::map<std::string, std::string> storage_icons;
    std::string storage_header = GmailTestServer::default_storage_header;
    std::string storage_credential = GmailTestServer::default_storage_credential;

private:
    // A request counted among its user's requests in progress, until it ends.
    struct InFlight {
        Impl* server;
        std::string account;
        InFlight(Impl* s, std::string a) : server(s), account(std::move(a)) {}
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;
        ~InFlight();
    };
    bool enter(const std::string& account, std::optional<InFlight>& slot, PeerResponse& res);
    // Whether a fault answered the call; a matching rewrite of the body the server will answer goes to rewrite,
    // a fault that answers once the call is carried out to after.
    bool apply_faults(const PeerRequest& req, PeerResponse& res, std::function<void(std::string&)>& rewrite,
                      std::function<void()>& applied, std::optional<Fault>& after);
    // The fault's status or dropped connection in place of the answer.
    void answer_fault(const Fault& fault, PeerResponse& res);
    bool charge_quota(const std::string& account, int units, PeerResponse& res);
    void dispatch(const PeerRequest& req, PeerResponse& res, std::size_t log_seq);
};

// Route tables, one per resource file.
void add_profile_and_settings_routes(std::vector<Route>& routes);
void add_label_routes(std::vector<Route>& routes);
void add_message_routes(std::vector<Route>& routes);
void add_thread_routes(std::vector<Route>& routes);
void add_draft_routes(std::vector<Route>& routes);
void add_history_routes(std::vector<Route>& routes);
void add_oauth_routes(std::vector<Route>& routes);
void add_calendar_routes(std::vector<Route>& routes);
void add_batch_routes(std::vector<Route>& routes);
void add_local_info_routes(std::vector<Route>& routes);
void add_avatar_routes(std::vector<Route>& routes);

// Shared by messages, threads and drafts.
json message_json(const StoredMessage& msg, const std::string& format, const std::vector<std::string>& metadata_headers);
json short_message_json(const StoredMessage& msg);  // id, threadId, labelIds
// Counters only where Gmail gives them: labels.get, never labels.list.
json label_json(const Account& acc, const Label& label, bool with_counters);
StoredMessage& message_or_throw(Account& acc, const std::string& id);
std::vector<std::string> string_list(const json& body, const char* key);
// Paging over positions: the token is the next offset.
std::size_t page_start(const PeerRequest& req);
std::size_t page_size(const PeerRequest& req, std::size_t def, std::size_t max);

// The raw message of a send or draft call: JSON {raw, threadId} (inside `wrapper` when given,
// as drafts have it), or an upload (uploadType media or multipart).
struct Outgoing {
    std::string raw;
    std::optional<std::uint64_t> thread_id;
};
Outgoing outgoing_from_json(const json& message);
Outgoing parse_outgoing(GmailTestServer::Impl& s, const PeerRequest& req, const char* wrapper);
void check_recipients(const std::string& raw);  // throws StoreError 400 without any recipient

// Search: does the message match q, the label ids and the spam/trash switch?
struct SearchQuery;
std::shared_ptr<SearchQuery> parse_search(const std::string& q);
bool matches(const SearchQuery& q, const Account& acc, const StoredMessage& msg, const std::vector<std::string>& label_ids,
             bool include_spam_trash);

// The tiny PNG served as a profile picture.
const std::string& avatar_png();

}  // namespace vantor::testpeer
