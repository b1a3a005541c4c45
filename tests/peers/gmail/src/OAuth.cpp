// OAuth 2.0: authorisation (approved at once), token exchange with PKCE, refresh, revocation,
// introspection for the IMAP peer, token info and user info.
#include "Codec.h"
#include "ServerImpl.h"
#include "Scopes.h"

#include <algorithm>
#include <chrono>
#include <sstream>

namespace vantor::testpeer {

namespace {

using Impl = GmailTestServer::Impl;

// Most refusals outside authorize() end here, in the error body of RFC 6749: a short code that
// clients branch on, and a description for people. The HTTP status is passed separately because
// the same code can come with 400 or 401.
void oauth_error(PeerResponse& res, int status, const std::string& error, const std::string& description) {
    Impl::send_json(res, {{"error", error}, {"error_description", description}}, status);
}

// authorize() answers with this page for requests it can't accept at all, so the failure stays in
// the browser and nothing is sent to the redirect address.
void text_error(PeerResponse& res, const std::string& message) {
    res.status = 400;
    res.content_type = "text/plain; charset=UTF-8";
    res.body = "Error 400: " + message + "\n";
}

// With no blank, find() gives npos and substr() returns the whole name, so "Ada" has the given
// name "Ada" and an empty family name. "Ada King Lovelace" splits at the first blank into "Ada"
// and "King Lovelace".
std::string given_name(const std::string& name) { return name.substr(0, name.find(' ')); }
std::string family_name(const std::string& name) {
    auto sp = name.find(' ');
    return sp == std::string::npos ? std::string() : name.substr(sp + 1);
}

// Building the link from the Host header keeps the port the client connected to, so the picture is
// fetched from this same server. The path must keep the form of the avatar route registered in
// add_oauth_routes().
std::string picture_url(const PeerRequest& req, const Account& acc) {
    std::string host = req.header("Host");
    return "http://" + (host.empty() ? std::string("127.0.0.1") : host) + "/avatar/" + acc.user_id + ".png";
}

// The scopes asked for, less those the user left unticked.
std::string granted_scopes(const std::string& asked, const std::vector<std::string>& withheld) {
    // Reading through a stream drops extra blanks, so the result is joined by single ones. Names
    // are compared exactly: withholding "email" turns "openid email" into "openid", but leaves the
    // long URL form of that scope in place.
    std::string out;
    std::istringstream in(asked);
    for (std::string s; in >> s;) {
        if (std::find(withheld.begin(), withheld.end(), s) != withheld.end()) continue;
        out += (out.empty() ? "" : " ") + s;
    }
    return out;
}

// The token is unsigned: the header says alg "none" and the third part is empty, which is why the
// string ends in a dot. Base64url without padding is what JWT parts require. `exp` is in seconds
// since 1970, and address and name go in only with their scopes.
std::string id_token(const Account& acc, const std::string& client_id, const std::string& scope, std::int64_t exp) {
    json header{{"alg", "none"}, {"typ", "JWT"}};
    json claims{{"iss", "https://accounts.google.com"}, {"aud", client_id}, {"sub", acc.user_id}, {"exp", exp}};
    if (has_scope(scope, "email")) {
        claims["email"] = acc.email;
        claims["email_verified"] = true;
    }
    if (has_scope(scope, "profile")) claims["name"] = acc.name;
    return codec::base64url_encode(header.dump(), false) + "." + codec::base64url_encode(claims.dump(), false) + ".";
}

// Uses the same Clock that stamps token expiry, so tokeninfo() can subtract this from an expiry
// time.
std::int64_t seconds_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
}

// Accounts are tried in the store's order. A revoked grant doesn't count as a sign-in, so an
// account becomes selectable again after revoke(). When each account already has a live grant the
// result is empty, and authorize() moves on to the default account.
std::string first_account_without_sign_in(Impl& s, const std::string& client_id) {
    for (const auto& email : s.store.account_emails()) {
        bool signed_in = false;
        for (const auto& [token, grant] : s.refresh_tokens)
            signed_in = signed_in || (grant.account == email && grant.client_id == client_id && !grant.revoked);
        if (!signed_in) return email;
    }
    return {};
}

void authorize(Impl& s, Call& c) {
    const auto& req = c.req;
    auto redirect = req.param("redirect_uri");
    auto client_id = req.param("client_id");
    // These checks come before the redirect address is built, and the two pointers are
    // dereferenced further down, so both must be known to be present and non-empty by then.
    if (!redirect || redirect->empty()) return text_error(c.res, "invalid_request (redirect_uri missing)");
    if (!client_id || client_id->empty()) return text_error(c.res, "invalid_request (client_id missing)");
    // An empty configured client id means that any non-empty id is accepted. token() applies the
    // same rule.
    if (!s.options.client_id.empty() && *client_id != s.options.client_id) return text_error(c.res, "invalid_client");
    if (req.param("response_type").value_or("") != "code") return text_error(c.res, "unsupported_response_type");
    // A challenge sent without a method counts as "plain", the default in RFC 7636. With neither,
    // the method stays empty and token() asks for no verifier.
    std::string method = req.param("code_challenge_method").value_or(req.param("code_challenge") ? "plain" : "");
    if (!method.empty() && method != "S256" && method != "plain")
        return text_error(c.res, "invalid_request (code_challenge_method)");

    std::string location = *redirect + (redirect->find('?') == std::string::npos ? "?" : "&");
    std::string state = req.param("state").value_or("");
    std::string hint = req.param("login_hint").value_or("");
    // The account is settled in a fixed order: the client's login_hint, the configured sign-in
    // account, the account chooser, then the store's default. Each step acts only if the ones
    // before left the hint empty.
    if (hint.empty() && !s.options.sign_in_account.empty()) hint = s.options.sign_in_account;
    // Google's account chooser, played: the user picks the first account this client holds no sign-in for yet,
    // so a client adding accounts one after another gets each of the mailbox's accounts in turn.
    if (hint.empty() && req.param("prompt").value_or("").find("select_account") != std::string::npos)
        hint = first_account_without_sign_in(s, *client_id);
    if (hint.empty()) hint = s.store.default_account();
    const Account* acc = s.store.account(hint);
    // An unknown account is reported through the redirect, as a user's refusal would be, so the
    // client's own error handling runs. No code is stored in this case.
    if (!acc) {
        location += "error=access_denied";
    } else {
        std::string code = "4/peer-" + codec::random_hex(20);
        // The record keeps what token() must compare or pass on later: client, redirect address,
        // challenge and scope. The token request is checked against these values, not against
        // anything it claims itself.
        AuthCode ac;
        ac.account = acc->email;
        ac.client_id = *client_id;
        ac.redirect_uri = *redirect;
        ac.challenge = req.param("code_challenge").value_or("");
        ac.challenge_method = method;
        // Withheld scopes are removed here, once. The tokens issued from this code, and those
        // refreshed from them, take over the reduced scope.
        ac.scope = granted_scopes(req.param("scope").value_or(""), s.options.withheld_scopes);
        ac.issued = Clock::now();
        s.auth_codes[code] = ac;
        location += "code=" + codec::url_encode(code);
        // Tells the client what was really granted, which can be less than it asked for.
        if (!ac.scope.empty()) location += "&scope=" + codec::url_encode(ac.scope);
    }
    // The state goes back on refusal as well as on success, since the client needs it to match the
    // answer to its request.
    if (!state.empty()) location += "&state=" + codec::url_encode(state);
    c.res.status = 302;
    c.res.headers.emplace_back("Location", location);
    c.res.content_type = "text/html; charset=UTF-8";
    c.res.body = "<html><body>Approved. <a href=\"" + location + "\">Continue</a></body></html>\n";
}

// The client is checked first, for both grant types, and the secret only when one is configured.
// After that each grant type has its own block that returns, so reaching the end means the type is
// unknown.
void token(Impl& s, Call& c) {
    const auto& req = c.req;
    std::string grant = req.form("grant_type").value_or("");
    std::string client_id = req.form("client_id").value_or("");
    if (client_id.empty() || (!s.options.client_id.empty() && client_id != s.options.client_id))
        return oauth_error(c.res, 401, "invalid_client", "The OAuth client was not found.");
    if (!s.options.client_secret.empty() && req.form("client_secret").value_or("") != s.options.client_secret)
        return oauth_error(c.res, 401, "invalid_client", "Unauthorized");
    auto lifetime = std::chrono::duration_cast<std::chrono::seconds>(s.options.token_lifetime).count();

    if (grant == "authorization_code") {
        std::string code = req.form("code").value_or("");
        auto it = s.auth_codes.find(code);
        // The end() test must stay first because the others read the entry. A code is refused when
        // it is unknown, already used, more than ten minutes old or issued to another client, and
        // the answer doesn't say which.
        if (it == s.auth_codes.end() || it->second.used || Clock::now() - it->second.issued > std::chrono::minutes(10) ||
            it->second.client_id != client_id)
            return oauth_error(c.res, 400, "invalid_grant", "Bad Request");
        // A reference, not a copy: setting `used` below has to change the stored entry, or the
        // code could be exchanged twice.
        AuthCode& ac = it->second;
        if (req.form("redirect_uri").value_or("") != ac.redirect_uri)
            return oauth_error(c.res, 400, "redirect_uri_mismatch", "Bad Request");
        if (!ac.challenge.empty()) {
            auto verifier = req.form("code_verifier");
            if (!verifier || verifier->empty()) return oauth_error(c.res, 400, "invalid_grant", "Missing code verifier.");
            // With S256 the stored challenge is the hash of the verifier, so the verifier is
            // hashed before comparing. With "plain" the two must be equal as they are.
            std::string computed = ac.challenge_method == "S256" ? codec::sha256_base64url(*verifier) : *verifier;
            if (computed != ac.challenge) return oauth_error(c.res, 400, "invalid_grant", "Invalid code verifier.");
        }
        // Set after the checks on redirect address and verifier, so a request that fails those
        // leaves the code unspent.
        ac.used = true;
        Tokens t = s.issue(ac.account, ac.scope, client_id);
        json out{{"access_token", t.access_token}, {"expires_in", lifetime}, {"refresh_token", t.refresh_token},
                 {"scope", ac.scope}, {"token_type", "Bearer"}};
        // An ID token is added only for the openid scope. If the account is no longer in the store
        // the response goes out without one, and the other tokens are still valid.
        if (has_scope(ac.scope, "openid"))
            if (const Account* acc = s.store.account(ac.account)) out["id_token"] = id_token(*acc, client_id, ac.scope, seconds_now() + lifetime);
        return s.send_json(c.res, out);
    }
    if (grant == "refresh_token") {
        auto it = s.refresh_tokens.find(req.form("refresh_token").value_or(""));
        if (it == s.refresh_tokens.end() || it->second.revoked || it->second.client_id != client_id)
            return oauth_error(c.res, 400, "invalid_grant", "Token has been expired or revoked.");
        RefreshToken rt = it->second;
        std::string access = "ya29.peer-" + codec::random_hex(24);
        // The new access token records the refresh token it came from (it->first), which is the
        // link revoke() follows. The refresh token is not replaced and the response carries none,
        // so the client must go on using the one it has.
        s.access_tokens[access] = {rt.account, rt.scope, client_id, it->first, Clock::now() + s.options.token_lifetime, false};
        return s.send_json(c.res, {{"access_token", access}, {"expires_in", lifetime}, {"scope", rt.scope},
                                   {"token_type", "Bearer"}});
    }
    oauth_error(c.res, 400, "unsupported_grant_type", "Invalid grant_type: " + grant);
}

// Takes either kind of token and finds the refresh token behind it. A token already revoked gets
// the same error as an unknown one, so revoking twice fails the second time.
void revoke(Impl& s, Call& c) {
    std::string t = c.req.form("token").value_or("");
    std::string refresh;
    if (auto it = s.access_tokens.find(t); it != s.access_tokens.end() && !it->second.revoked) {
        refresh = it->second.refresh_token;
    } else if (auto rt = s.refresh_tokens.find(t); rt != s.refresh_tokens.end() && !rt->second.revoked) {
        refresh = t;
    } else {
        return oauth_error(c.res, 400, "invalid_token", "Token expired or revoked");
    }
    // The whole grant goes: the refresh token and every access token issued from it.
    if (auto rt = s.refresh_tokens.find(refresh); rt != s.refresh_tokens.end()) rt->second.revoked = true;
    // The comparison with `t` catches an access token that has no refresh token. The test for an
    // empty `refresh` is needed because otherwise revoking such a token would match all others
    // that have none and revoke them too.
    for (auto& [token, info] : s.access_tokens)
        if (token == t || (!refresh.empty() && info.refresh_token == refresh)) info.revoked = true;
    s.send_json(c.res, json::object());
}

// RFC 7662 introspection, the shape dovecot's oauth2 passdb reads with introspection_mode=post.
void introspect(Impl& s, Call& c) {
    std::string t = c.req.form("token").value_or("");
    auto it = s.access_tokens.find(t);
    // An unknown, revoked or expired token is a normal answer here, not an error: RFC 7662 asks
    // for active=false with no reason given. A token counts as expired from the exact second of
    // its expiry.
    if (it == s.access_tokens.end() || it->second.revoked || Clock::now() >= it->second.expires_at)
        return s.send_json(c.res, {{"active", false}});
    const AccessToken& a = it->second;
    auto exp = std::chrono::duration_cast<std::chrono::seconds>(a.expires_at.time_since_epoch()).count();
    const Account* acc = s.store.account(a.account);
    // The account's address is sent both as email and as username, so the reader can use either
    // field as the login name. If the account is gone from the store, `sub` is empty but the token
    // still reads as active.
    s.send_json(c.res, {{"active", true}, {"email", a.account}, {"username", a.account}, {"scope", a.scope},
                        {"client_id", a.client_id}, {"token_type", "Bearer"}, {"exp", exp},
                        {"sub", acc ? acc->user_id : std::string()}});
}

void tokeninfo(Impl& s, Call& c) {
    std::string t = c.req.form("access_token").value_or(c.req.form("id_token").value_or(""));
    auto it = s.access_tokens.find(t);
    // The same three conditions as in introspect(), but here they are an error with status 400.
    if (it == s.access_tokens.end() || it->second.revoked || Clock::now() >= it->second.expires_at)
        return oauth_error(c.res, 400, "invalid_token", "Invalid Value");
    const AccessToken& a = it->second;
    auto exp = std::chrono::duration_cast<std::chrono::seconds>(a.expires_at.time_since_epoch()).count();
    const Account* acc = s.store.account(a.account);
    // Numbers and the verified flag are sent as strings, unlike in introspect(): a token with an
    // hour left has expires_in "3600".
    s.send_json(c.res, {{"azp", a.client_id}, {"aud", a.client_id}, {"sub", acc ? acc->user_id : std::string()},
                        {"scope", a.scope}, {"exp", std::to_string(exp)}, {"expires_in", std::to_string(exp - seconds_now())},
                        {"email", a.account}, {"email_verified", "true"}, {"access_type", "offline"}});
}

// User info carries the address only with the email scope, the names and picture only with profile.
json user_info(Impl& s, const Call& c, const char* id_field, const char* verified_field) {
    // Dereferenced without a check, so this may be called only from routes where the account has
    // been set. The userinfo routes ask for AuthKind::token for that reason.
    const Account& a = *c.account;
    bool has_picture = false;
    {
        std::lock_guard lock(s.meta_mutex);
        auto it = s.account_pictures.find(a.user_id);
        // No entry means the default avatar and an empty entry means no picture, so only the empty
        // one hides the link. The avatar route reads the map in the same way; the two must agree,
        // or the link would lead to a 404.
        has_picture = it == s.account_pictures.end() || !it->second.empty();
    }
    const std::string& scope = c.token_scope;
    json out{{id_field, a.user_id}};
    if (has_scope(scope, "email")) {
        out["email"] = a.email;
        out[verified_field] = true;
    }
    if (has_scope(scope, "profile")) {
        out["name"] = a.name;
        out["given_name"] = given_name(a.name);
        out["family_name"] = family_name(a.name);
        if (has_picture) out["picture"] = picture_url(c.req, a);
    }
    return out;
}

}  // namespace

// Decoded on the first call and kept until the program ends, so the returned reference stays
// valid.
const std::string& avatar_png() {
    // A 1x1 PNG.
    static const std::string png = codec::base64_decode(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");
    return png;
}

// Several paths share a handler because clients use different generations of the endpoints. The
// patterns are anchored at both ends, so "^/token$" doesn't also take "/oauth2/v4/token". The
// token-handling routes use AuthKind::none since they read client and token from the request body
// themselves.
void add_oauth_routes(std::vector<Route>& routes) {
    for (const char* p : {"^/o/oauth2/v2/auth$", "^/o/oauth2/auth$", "^/oauth2/auth$"})
        routes.push_back({"GET", std::regex(p), "authorize", AuthKind::none, true, authorize});
    for (const char* p : {"^/token$", "^/oauth2/v4/token$", "^/o/oauth2/token$"})
        routes.push_back({"POST", std::regex(p), "token", AuthKind::none, true, token});
    for (const char* p : {"^/revoke$", "^/o/oauth2/revoke$"}) routes.push_back({"POST", std::regex(p), "revoke", AuthKind::none, true, revoke});
    for (const char* p : {"^/oauth2/introspect$", "^/introspect$"})
        routes.push_back({"POST", std::regex(p), "introspect", AuthKind::none, true, introspect});
    for (const char* m : {"GET", "POST"})
        routes.push_back({m, std::regex("^/oauth2/v3/tokeninfo$"), "tokeninfo", AuthKind::none, true, tokeninfo});
    // The v1 and v2 forms name the fields "id" and "verified_email"; v3 below uses the OpenID
    // Connect names "sub" and "email_verified". The values are the same.
    for (const char* p : {"^/oauth2/v1/userinfo$", "^/oauth2/v2/userinfo$"})
        routes.push_back({"GET", std::regex(p), "userinfo", AuthKind::token, true,
                          [](Impl& s, Call& c) { s.send_json(c.res, user_info(s, c, "id", "verified_email")); }});
    routes.push_back({"GET", std::regex("^/oauth2/v3/userinfo$"), "userinfo", AuthKind::token, true,
                      [](Impl& s, Call& c) { s.send_json(c.res, user_info(s, c, "sub", "email_verified")); }});
    routes.push_back({"GET", std::regex("^/avatar/([^/]+)\\.png$"), "avatar", AuthKind::none, true, [](Impl& s, Call& c) {
                          // Filled with a copy while the lock is held, so the response is built
                          // after the lock is released and a picture changed meanwhile can't
                          // affect it.
                          std::optional<std::string> picture;
                          {
                              std::lock_guard lock(s.meta_mutex);
                              auto it = s.account_pictures.find(c.groups.at(1));
                              picture = it == s.account_pictures.end() ? avatar_png() : it->second;
                          }
                          if (picture->empty()) return s.send_error(c.res, 404, "no picture");
                          c.res.content_type = "image/png";
                          c.res.body = *picture;
                      }});
}

}  // namespace vantor::testpeer
