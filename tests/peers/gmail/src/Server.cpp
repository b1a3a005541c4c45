// The dispatcher: faults, authorisation, quota and the request log around every call.
#include "ServerImpl.h"

#include "Codec.h"
#include "HttpFrontend.h"
#include "Scopes.h"

#include <thread>

namespace vantor::testpeer {

// Header names match without regard to case and the first match wins. An absent header gives an
// empty string, so a caller cannot tell it from an empty one.
std::string PeerRequest::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (codec::iequals(k, name)) return v;
    return {};
}

// Unlike header(), names here are case-sensitive. The first of several equal names wins, and
// nullopt tells an absent parameter from one with an empty value.
std::optional<std::string> PeerRequest::param(const std::string& name) const {
    for (const auto& [k, v] : params)
        if (k == name) return v;
    return std::nullopt;
}

// Collects the values of a repeated parameter in the order of params, where param() would stop at
// the first.
std::vector<std::string> PeerRequest::params_named(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : params)
        if (k == name) out.push_back(v);
    return out;
}

// Fields of a form body win over the URL's query, which answers when the body lacks the name or
// has another type. The body is parsed anew on each call.
std::optional<std::string> PeerRequest::form(const std::string& name) const {
    // A prefix test, so a charset suffix after the media type still counts as a form.
    if (codec::istarts_with(header("Content-Type"), "application/x-www-form-urlencoded")) {
        for (const auto& [k, v] : codec::parse_query(body))
            if (k == name) return v;
    }
    return param(name);
}

// Splits at the first '?': "/a?b=c" gives path "/a" and query "b=c". Without a '?', find gives
// npos, so substr takes the whole target as the path.
void PeerRequest::set_target(const std::string& target) {
    std::size_t q = target.find('?');
    // Decoded after the split, so an encoded %3F stays part of the path and does not start the
    // query.
    path = codec::url_decode(target.substr(0, q), false);
    query = q == std::string::npos ? std::string() : target.substr(q + 1);
    params = codec::parse_query(query);
}

// The log keeps the query as text, so each lookup parses it again.
std::optional<std::string> LoggedRequest::param(const std::string& name) const {
    for (const auto& [k, v] : codec::parse_query(query))
        if (k == name) return v;
    return std::nullopt;
}

// Also the last resort of reason_message when a reason has no wording of its own. Codes outside
// the table give "Status".
std::string status_text(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

namespace {

// Fills the "status" field of the JSON error body, next to the numeric code.
std::string status_name(int status) {
    switch (status) {
    case 400: return "INVALID_ARGUMENT";
    case 401: return "UNAUTHENTICATED";
    case 403: return "PERMISSION_DENIED";
    case 404: return "NOT_FOUND";
    case 409: return "ABORTED";
    case 429: return "RESOURCE_EXHAUSTED";
    case 500: return "INTERNAL";
    case 503: return "UNAVAILABLE";
    default: return "UNKNOWN";
    }
}

// Used where the caller names no reason. 500 and 503 share "backendError"; reason_message tells
// them apart by the status.
std::string default_reason(int status) {
    switch (status) {
    case 400: return "badRequest";
    case 401: return "authError";
    case 403: return "forbidden";
    case 404: return "notFound";
    case 409: return "duplicate";
    case 429: return "rateLimitExceeded";
    case 500: return "backendError";
    case 503: return "backendError";
    default: return "unknown";
    }
}

// These two reasons carry a wait in their message. "dailyLimitExceeded" is left out and has a
// fixed text, though answer_fault still puts it in the usageLimits domain.
bool is_rate_limit(const std::string& reason) {
    return reason == "userRateLimitExceeded" || reason == "rateLimitExceeded";
}

// Gmail gives the wait of a rate limit in the message, not in a Retry-After header.
std::string retry_after_text(int seconds) {
    // A negative wait counts as zero here, because answer_fault passes on a fault's negative
    // value, which stands for no Retry-After header.
    auto at = Clock::now() + std::chrono::seconds(std::max(seconds, 0));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    std::string stamp = codec::format_rfc3339(ms);  // ...:SSZ
    // The fraction, such as ".007Z", takes five characters and the terminator, so eight bytes are
    // enough.
    char frac[8];
    std::snprintf(frac, sizeof frac, ".%03dZ", int(ms % 1000));
    // The stamp has whole seconds, so its final Z gives way to the fraction: "...:05Z" with 7 ms
    // becomes "...:05.007Z".
    return "User-rate limit exceeded.  Retry after " + stamp.substr(0, stamp.size() - 1) + frac;
}

// What Gmail says for the reasons tests inject.
std::string reason_message(const std::string& reason, int status) {
    // Without a given wait the message names the present moment.
    if (is_rate_limit(reason)) return retry_after_text(0);
    if (reason == "dailyLimitExceeded") return "Daily Limit Exceeded";
    if (reason == "backendError") return status == 503 ? "The service is currently unavailable." : "Backend Error";
    if (reason == "notFound") return "Requested entity was not found.";
    if (reason == "failedPrecondition") return "Precondition check failed.";
    if (reason == "authError") return "Invalid Credentials";
    return status_text(status);
}

// Units per call, keyed by Route::name. The table is built on first use and then shared by later
// calls.
const std::map<std::string, int>& quota_table() {
    static const std::map<std::string, int> table{
        {"drafts.create", 10},        {"drafts.delete", 10},           {"drafts.get", 5},
        {"drafts.list", 5},           {"drafts.send", 100},            {"drafts.update", 15},
        {"getProfile", 1},            {"history.list", 2},             {"labels.create", 5},
        {"labels.delete", 5},         {"labels.get", 1},               {"labels.list", 1},
        {"labels.update", 5},         {"labels.patch", 5},             {"messages.attachments.get", 5},
        {"messages.batchDelete", 50}, {"messages.batchModify", 50},    {"messages.delete", 10},
        {"messages.get", 5},          {"messages.list", 5},            {"messages.modify", 5},
        {"messages.send", 100},       {"messages.trash", 5},           {"messages.untrash", 5},
        {"settings.sendAs.get", 1},   {"settings.sendAs.list", 1},     {"settings.sendAs.patch", 100},
        {"settings.sendAs.update", 100}, {"threads.delete", 20},       {"threads.get", 10},
        {"threads.list", 10},         {"threads.modify", 10},          {"threads.trash", 10},
        {"threads.untrash", 10},
    };
    return table;
}

// The header wins over the access_token parameter, and its scheme is matched without regard to
// case. "Bearer " is seven characters, hence the offset. A header with another scheme falls
// through to the parameter.
std::string bearer_of(const PeerRequest& req) {
    std::string auth = req.header("Authorization");
    if (codec::istarts_with(auth, "Bearer ")) return codec::trim(auth.substr(7));
    if (auto t = req.param("access_token")) return *t;
    return {};
}

}  // namespace

// dispatch takes the first route that fits both path and method, so where two patterns overlap the
// order of these calls decides. The front end comes last, when the routes its callback needs are
// in place.
GmailTestServer::Impl::Impl(ServerOptions opts) : options(std::move(opts)) {
    store.history_window = options.history_window;
    add_profile_and_settings_routes(routes);
    add_label_routes(routes);
    add_message_routes(routes);
    add_thread_routes(routes);
    add_draft_routes(routes);
    add_history_routes(routes);
    add_oauth_routes(routes);
    add_calendar_routes(routes);
    add_batch_routes(routes);
    add_local_info_routes(routes);
    add_avatar_routes(routes);
    // The callback keeps a bare pointer to this object, so the front end has to stop before the
    // object goes away; the destructor sees to that.
    frontend = std::make_unique<HttpFrontend>([this](const PeerRequest& req, PeerResponse& res) { handle(req, res); });
}

// The picture tables are declared after frontend and would be destroyed before it, so it is
// stopped here while the members are still alive.
GmailTestServer::Impl::~Impl() {
    if (frontend) frontend->stop();
}

void GmailTestServer::Impl::send_json(PeerResponse& res, const json& body, int status) {
    res.status = status;
    res.content_type = "application/json; charset=UTF-8";
    // With the replace handler, bytes that are not valid UTF-8 come out as the replacement
    // character; the default handler would throw in the middle of an answer.
    res.body = body.dump(2, ' ', false, json::error_handler_t::replace);
}

// Fills in what the caller left empty, the reason first because the message depends on it. A bare
// 429 becomes "rateLimitExceeded" with a retry text that names the present time.
void GmailTestServer::Impl::send_error(PeerResponse& res, int status, const std::string& message,
                                       const std::string& reason, const std::string& domain) {
    std::string r = reason.empty() ? default_reason(status) : reason;
    std::string m = message.empty() ? reason_message(r, status) : message;
    json err{{"domain", domain}, {"reason", r}, {"message", m}};
    if (status == 401) {
        err["locationType"] = "header";
        err["location"] = "Authorization";
    }
    json body{{"error", {{"code", status}, {"message", m}, {"errors", json::array({err})}, {"status", status_name(status)}}}};
    send_json(res, body, status);
    if (status == 401)
        res.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"https://accounts.google.com/\", error=\"invalid_token\"");
}

// Built apart from send_error because the outer message differs from the one in "errors" and a
// "details" entry is added.
void GmailTestServer::Impl::send_insufficient_scope(PeerResponse& res) {
    json err{{"message", "Insufficient Permission"}, {"domain", "global"}, {"reason", "insufficientPermissions"}};
    json body{{"error",
               {{"code", 403},
                {"message", "Request had insufficient authentication scopes."},
                {"errors", json::array({err})},
                {"status", "PERMISSION_DENIED"},
                {"details", json::array({{{"@type", "type.googleapis.com/google.rpc.ErrorInfo"},
                                          {"reason", "ACCESS_TOKEN_SCOPE_INSUFFICIENT"},
                                          {"domain", "googleapis.com"}}})}}}};
    send_json(res, body, 403);
    res.headers.emplace_back("WWW-Authenticate",
                             "Bearer realm=\"https://accounts.google.com/\", error=\"insufficient_scope\"");
}

// A missing or blank body counts as an empty object, so handlers can look up optional fields
// without a special case. Valid JSON of another type, such as an array, is returned as it is.
json GmailTestServer::Impl::parse_body(const PeerRequest& req) {
    if (codec::trim(req.body).empty()) return json::object();
    try {
        return json::parse(req.body);
    } catch (const json::exception&) {
        // Turned into a StoreError so that dispatch answers with this text and not with the
        // parser's own message.
        throw StoreError{400, "Invalid JSON payload received."};
    }
}

// Takes no lock itself: dispatch calls it while holding state_mutex. A token counts as expired
// from the very instant of expires_at.
std::optional<std::string> GmailTestServer::Impl::token_account(const std::string& access_token) {
    auto it = access_tokens.find(access_token);
    if (it == access_tokens.end() || it->second.revoked || Clock::now() >= it->second.expires_at) return std::nullopt;
    return it->second.account;
}

// Makes a linked pair: the access token's entry names its refresh token. It writes both tables
// without locking, so the caller must hold state_mutex.
Tokens GmailTestServer::Impl::issue(const std::string& account, const std::string& scope, const std::string& client_id) {
    Tokens t;
    t.access_token = "ya29.peer-" + codec::random_hex(24);
    t.refresh_token = "1//peer-" + codec::random_hex(24);
    // The braces fill AccessToken in the order of its declaration, so moving or adding a field
    // there means changing this line too.
    access_tokens[t.access_token] = {account, scope, client_id, t.refresh_token, Clock::now() + options.token_lifetime, false};
    refresh_tokens[t.refresh_token] = {account, scope, client_id, false};
    return t;
}

// A name outside the table costs 0, which charge_quota admits without counting. A new Gmail route
// therefore needs an entry under its exact route name to be charged.
int GmailTestServer::Impl::quota_cost(const std::string& method) const {
    auto it = quota_table().find(method);
    return it == quota_table().end() ? 0 : it->second;
}

// Picks the first fault that fits the request. True means the response is final and the handler
// must not run. Otherwise the three output arguments hold what dispatch does once the handler is
// done: change the body, call the hook, replace the answer.
bool GmailTestServer::Impl::apply_faults(const PeerRequest& req, PeerResponse& res,
                                         std::function<void(std::string&)>& rewrite, std::function<void()>& applied,
                                         std::optional<Fault>& after) {
    std::optional<Fault> hit;
    {
        // Held for the search alone. The hook and the delay below work on a copy with the lock
        // released, so other requests go on and a hook may itself do something that takes
        // meta_mutex.
        std::lock_guard lock(meta_mutex);
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            const Fault& f = it->fault;
            if (!f.method.empty() && !codec::iequals(f.method, req.method)) continue;
            // A regex may match anywhere in the path; without one the path must start with the
            // prefix, and an empty prefix fits every path.
            bool match = it->regex ? std::regex_search(req.path, *it->regex) : req.path.starts_with(f.path_prefix);
            if (!match) continue;
            // Copied before the erase below, which would leave f dangling.
            hit = f;
            // Only a positive count runs down: 2 becomes 1, then 1 becomes 0 and the fault is
            // removed. The default of -1 never changes, so such a fault stays active. The erase
            // invalidates the iterator, hence the break right after it.
            if (it->remaining > 0 && --it->remaining == 0) faults.erase(it);
            break;
        }
    }
    if (!hit) return false;
    if (hit->on_arrival) hit->on_arrival();
    if (hit->delay.count() > 0) std::this_thread::sleep_for(hit->delay);
    if (hit->after_call) {
        // The hook is copied out before the move empties the fault.
        applied = hit->on_applied;
        after = std::move(hit);
        return false;
    }
    // The connection drops before the handler runs, so the call changes nothing in the store and
    // on_applied is not called.
    if (hit->drop_connection) {
        res.drop = true;
        return true;
    }
    if (hit->status == 0) {  // a delay or a rewrite only
        rewrite = hit->rewrite_body;
        applied = hit->on_applied;
        return false;
    }
    answer_fault(*hit, res);
    return true;
}

// Serves both moments: in place of the handler, from apply_faults, and over a finished answer, at
// the end of dispatch.
void GmailTestServer::Impl::answer_fault(const Fault& fault, PeerResponse& res) {
    if (fault.drop_connection) {
        res.drop = true;
        return;
    }
    // The handler may already have set headers for the answer that is being replaced.
    res.headers.clear();
    std::string reason = fault.reason.empty() ? default_reason(fault.status) : fault.reason;
    std::string message = is_rate_limit(reason) ? retry_after_text(fault.retry_after_seconds) : std::string();
    // The test is for part of the name, so "dailyLimitExceeded" gets the usageLimits domain as
    // well. An empty message lets send_error choose the text.
    send_error(res, fault.status, message, reason, reason.find("LimitExceeded") != std::string::npos ? "usageLimits" : "global");
    // Only where the test asks for one: Gmail's rate limits carry no Retry-After.
    if (fault.retry_after_seconds >= 0) res.headers.emplace_back("Retry-After", std::to_string(fault.retry_after_seconds));
}

// Keeps a sliding window of one second per account, oldest charge first. With a limit of 250 and
// 200 units used, a call of 100 makes 300 and is refused, while one of 5 makes 205 and passes. A
// refused call is not added, so it does not lengthen the wait.
bool GmailTestServer::Impl::charge_quota(const std::string& account, int units, PeerResponse& res) {
    std::lock_guard lock(meta_mutex);
    if (!options.quota_enabled || units <= 0) return true;
    // The steady clock keeps the window right when the system time is changed.
    auto now = std::chrono::steady_clock::now();
    auto& window = quota_window[account];
    while (!window.empty() && now - window.front().first >= std::chrono::seconds(1)) window.pop_front();
    int used = 0;
    for (const auto& [t, u] : window) used += u;
    if (used + units > options.quota_units_per_second) {
        send_error(res, 429, retry_after_text(1), "rateLimitExceeded", "usageLimits");
        return false;
    }
    window.emplace_back(now, units);
    return true;
}

// Logs the request before anything can answer it, dispatches it with no lock held, then writes the
// status into the same log entry.
void GmailTestServer::Impl::handle(const PeerRequest& req, PeerResponse& res) {
    std::size_t log_seq;
    {
        LoggedRequest entry;
        entry.method = req.method;
        entry.path = req.path;
        entry.query = req.query;
        entry.body = req.body;
        entry.in_batch = req.in_batch;
        entry.received = std::chrono::steady_clock::now();
        for (const auto& [k, v] : req.headers) {
            if (codec::iequals(k, "Authorization")) {
                // Keeps the scheme and replaces the credential: "Bearer abc" is logged as "Bearer
                // <token>".
                std::size_t sp = v.find(' ');
                entry.headers.emplace_back(k, (sp == std::string::npos ? v : v.substr(0, sp)) + " <token>");
            } else {
                entry.headers.emplace_back(k, v);
            }
        }
        std::lock_guard lock(meta_mutex);
        // A number and not a pointer, since the log may grow or be cleared during the call. With
        // 10 entries cleared and 3 present this request gets 13, which logged() turns back into
        // index 3.
        log_seq = log_cleared + log.size();
        log.push_back(std::move(entry));
        logged_request.notify_all();
    }
    dispatch(req, res, log_seq);
    std::lock_guard lock(meta_mutex);
    // Status 0 marks a dropped connection. The entry is null if the log was cleared in the
    // meantime.
    if (auto* entry = logged(log_seq)) entry->status = res.drop ? 0 : res.status;
}

// Counts a call among its user's requests in progress until `slot` ends; past the limit Gmail answers 429 at once.
bool GmailTestServer::Impl::enter(const std::string& account, std::optional<InFlight>& slot, PeerResponse& res) {
    // The limit check and the increment share one lock, so two calls cannot both take the last
    // place. A limit of zero or less means no limit.
    std::lock_guard lock(meta_mutex);
    int& busy = in_flight[account];
    if (options.max_concurrent_requests_per_user > 0 && busy >= options.max_concurrent_requests_per_user) {
        send_error(res, 429, "Too many concurrent requests for user", "rateLimitExceeded", "usageLimits");
        return false;
    }
    ++busy;
    // The slot must be empty on entry: replacing a live one would run its destructor, which locks
    // meta_mutex again and would deadlock.
    slot.emplace(this, account);
    return true;
}

// Undoes the increment made in enter. It locks meta_mutex, so a slot must not end while its own
// thread holds that lock.
GmailTestServer::Impl::InFlight::~InFlight() {
    std::lock_guard lock(server->meta_mutex);
    --server->in_flight[account];
}

// Runs the checks in a fixed order: token, concurrency, injected fault, unknown route,
// authorisation, scope, mailbox, quota. Only then does the handler run. Each refusal writes its
// own answer and returns.
void GmailTestServer::Impl::dispatch(const PeerRequest& req, PeerResponse& res, std::size_t log_seq) {
    const Route* route = nullptr;
    std::smatch m;
    bool path_known = false;
    for (const auto& r : routes) {
        if (!std::regex_match(req.path, m, r.pattern)) continue;
        // Remembered so that a known path with the wrong method answers 405 and not 404. The
        // search goes on, as a later route may take the same path with this method.
        path_known = true;
        if (r.method == req.method) {
            route = &r;
            break;
        }
    }
    Call call{req, res, {}, nullptr, {}, {}};
    bool authorised = false;
    if (route && route->auth != AuthKind::none) {
        // Released at the end of this block, so an injected delay does not hold up calls that need
        // the store.
        std::lock_guard guard(state_mutex);
        if (auto account = token_account(bearer_of(req))) {
            authorised = true;
            call.token_account = *account;
            call.token_scope = access_tokens[bearer_of(req)].scope;
        }
    }
    // Gmail and Calendar calls hold a slot until the answer is written, through an injected delay too; a
    // refused call and a fault come before every other answer.
    bool counted = req.path.starts_with("/gmail/") || req.path.starts_with("/upload/gmail/") ||
                   req.path.starts_with("/calendar/");
    // Declared before the state lock, so it is destroyed after it, when the function returns.
    std::optional<InFlight> slot;
    if (authorised && counted && !enter(call.token_account, slot, res)) return;
    std::function<void(std::string&)> rewrite;
    std::function<void()> applied;
    std::optional<Fault> after;
    if (apply_faults(req, res, rewrite, applied, after)) return;

    if (!route) {
        send_error(res, path_known ? 405 : 404, path_known ? "Method Not Allowed" : "Not Found",
                   path_known ? "httpMethodNotAllowed" : "notFound");
        return;
    }
    // Copied as strings: group 0 is the whole path, and on Gmail routes group 1 is the user id.
    for (std::size_t i = 0; i < m.size(); ++i) call.groups.push_back(m[i].str());

    // Not locked yet, because the account check below takes the same non-recursive mutex for
    // itself.
    std::unique_lock state(state_mutex, std::defer_lock);
    if (route->auth != AuthKind::none) {
        if (!authorised) {
            send_error(res, 401, "Request had invalid authentication credentials. Expected OAuth 2 access token, login "
                                 "cookie or other valid authentication credential.",
                       "authError");
            return;
        }
        if (!scope_allows(call.token_scope, route->name, req)) {
            send_insufficient_scope(res);
            return;
        }
        const std::string& account = call.token_account;
        std::lock_guard guard(state_mutex);
        if (route->auth == AuthKind::gmail) {
            // "me" becomes the token's own account. An unknown address gives null and another
            // user's address a different email, and both get the same 403. A gmail route's pattern
            // needs a first capture, since at(1) throws without one, outside the try below.
            call.account = store.account(call.groups.at(1), account);
            if (!call.account || call.account->email != account) {
                send_error(res, 403, "Delegation denied for " + account, "forbidden");
                return;
            }
        } else {
            call.account = store.account(account);
            if (!call.account) {
                send_error(res, 401, "Invalid Credentials", "authError");
                return;
            }
        }
    }
    {
        std::lock_guard lock(meta_mutex);
        if (auto* entry = logged(log_seq)) entry->account = call.token_account;
    }
    // Charged before the handler runs, so a call that then fails, for example with a 404, has
    // still used its units.
    if (route->auth == AuthKind::gmail && !charge_quota(call.token_account, quota_cost(route->name), res)) return;

    // A handler that calls handle() again must belong to a route with locked set to false, since
    // the nested call takes state_mutex too.
    if (route->locked) state.lock();
    // Failures in the handler become answers here. json::exception derives from std::exception, so
    // its clause must come first, or a field of the wrong type would answer 500 and not 400.
    try {
        route->handler(*this, call);
    } catch (const StoreError& e) {
        send_error(res, e.status, e.message, e.reason);
    } catch (const json::exception& e) {
        send_error(res, 400, std::string("Invalid value: ") + e.what(), "invalidArgument");
    } catch (const std::exception& e) {
        send_error(res, 500, e.what(), "backendError");
    }
    if (rewrite && res.status == 200) rewrite(res.body);
    // A test that holds this answer must not hold every other call with it.
    if (state.owns_lock()) state.unlock();
    // Runs after the store lock is released, and also when the handler answered with an error.
    if (applied) applied();
    // Last, so the client sees a failure although the handler's changes to the store stay.
    if (after) answer_fault(*after, res);
}

// --- shared helpers ----------------------------------------------------------------------------

std::vector<std::string> string_list(const json& body, const char* key) {
    std::vector<std::string> out;
    // A body that is no object, a missing key and a null all mean an empty list.
    if (!body.is_object() || !body.contains(key) || body[key].is_null()) return out;
    // An element that is not a string throws a json::exception, which dispatch answers with 400.
    for (const auto& v : body.at(key)) out.push_back(v.get<std::string>());
    return out;
}

// The token is a plain offset: "20" starts at position 20, and an absent or empty token starts at
// 0. It is not checked against the length of the list here.
std::size_t page_start(const PeerRequest& req) {
    auto token = req.param("pageToken");
    if (!token || token->empty()) return 0;
    auto v = codec::parse_u64(*token);
    if (!v) throw StoreError{400, "Invalid pageToken"};
    return static_cast<std::size_t>(*v);
}

// An absent or zero maxResults gives the default, and larger values are cut to max: 5000 with a
// max of 500 gives 500.
std::size_t page_size(const PeerRequest& req, std::size_t def, std::size_t max) {
    auto v = req.param("maxResults");
    if (!v) return def;
    auto n = codec::parse_u64(*v);
    if (!n) throw StoreError{400, "Invalid maxResults"};
    if (*n == 0) return def;
    return std::min<std::size_t>(*n, max);
}

// Tells an id that does not parse (400) from one that parses but is not in this account (404).
StoredMessage& message_or_throw(Account& acc, const std::string& id) {
    auto v = codec::parse_hex_id(id);
    if (!v) throw StoreError{400, "Invalid id value"};
    auto* m = acc.find_message(*v);
    if (!m) throw StoreError{404, "Requested entity was not found."};
    return *m;
}

}  // namespace vantor::testpeer
