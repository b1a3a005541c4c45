/*
 * Runs the OAuth exchanges of a desktop sign-in. authorization_request() makes the URL and the
 * secrets that go with it, code_from_redirect() checks the answer against that state, and
 * exchange_code() trades the code and verifier for an AuthState, which refresh() later renews. The
 * three network calls share post_form(), which turns transport, HTTP and parse failures into one
 * error type. The client changes no state of its own, so the caller must keep the request until
 * the exchange.
 */
#include "OAuthClient.h"

#include <algorithm>
#include <cctype>

#include "Pkce.h"
#include "Platform/Foundation/ThreadPool.h"
#include "Platform/Foundation/UrlSession.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {
std::string join(const std::vector<std::string>& parts, char separator) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out.push_back(separator);
        out += part;
    }
    return out;
}
// The error code as the server sent it, when it is one (RFC 6749 codes are a few plain characters): the
// page's own text is not repeated, so nothing it carries reaches the interface or the log.
CVTError authorization_failure(const std::string& error_code) {
    // For example, "invalid_scope" is passed on, while an empty code, one with spaces or markup,
    // or one over 64 characters becomes "unknown error". The cast to unsigned char matters because
    // isalnum is undefined for negative values.
    bool plain = !error_code.empty() && error_code.size() <= 64 &&
                 std::all_of(error_code.begin(), error_code.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
    return CVTError::platform(oauth_authorization_domain, 0,
                              format_text("Google refused the sign-in (%s)", plain ? error_code : _("unknown error")));
}
}  // namespace

QueryParams OAuthClient::client_fields() const {
    QueryParams fields{{"client_id", settings_.client_id}};
    // A client registered without a secret leaves the field out altogether instead of sending it
    // empty.
    if (!settings_.client_secret.empty()) fields.emplace_back("client_secret", settings_.client_secret);
    return fields;
}

std::expected<AuthorizationRequest, CVTError> OAuthClient::authorization_request(
    const std::vector<std::string>& scopes, const std::string& redirect_uri,
    const std::optional<std::string>& login_hint) const {
    if (settings_.client_id.empty()) return std::unexpected(CVTError(login_error::missing_configuration));
    // Checked before any secret is made, so a redirect that does not parse, uses another scheme or
    // names another host yields no request at all.
    auto redirect = split_url(redirect_uri);
    // Desktop sign-in comes back on loopback only.
    if (!redirect || redirect->scheme != "http" || !is_loopback_host(redirect->host)) {
        return std::unexpected(CVTError(gmail_error::invalid_url));
    }
    AuthorizationRequest request;
    request.redirect_uri = redirect_uri;
    request.scopes = scopes;
    // Both values are new for each request and are returned with it. The state is compared when
    // the redirect arrives, and the verifier is sent only with the code exchange; the URL carries
    // just its hash.
    request.state = pkce::make_state();
    request.code_verifier = pkce::make_verifier();
    QueryParams params{{"response_type", "code"},
                       {"client_id", settings_.client_id},
                       {"redirect_uri", redirect_uri},
                       {"scope", join(scopes, ' ')},
                       {"state", request.state},
                       {"code_challenge", pkce::s256_challenge(request.code_verifier)},
                       {"code_challenge_method", "S256"}};
    // Without a known account, Google lets the user choose one, rather than signing in whichever is open.
    if (login_hint && !login_hint->empty()) params.emplace_back("login_hint", *login_hint);
    else params.emplace_back("prompt", "select_account");
    request.url = url_with_query(settings_.authorization_url, params);
    return request;
}

// Collects the fields first and judges them afterwards, so their order in the query does not
// matter; if a name is repeated, the last value counts. With expected state "S",
// "error=access_denied&state=S" gives cancel, but the same error without the state gives
// state_mismatch.
std::expected<std::string, CVTError> OAuthClient::code_from_redirect(std::string_view query,
                                                                     std::string_view expected_state) {
    std::optional<std::string> code;
    std::optional<std::string> state;
    std::optional<std::string> refusal;
    for (auto& [name, value] : decode_query(query)) {
        if (name == "code") code = value;
        else if (name == "state") state = value;
        else if (name == "error") refusal = value;
    }
    // The state is checked first: a redirect that is not ours says nothing, not even a refusal.
    if (!state || expected_state.empty() || *state != expected_state) return std::unexpected(CVTError(login_error::state_mismatch));
    // A refusal takes precedence over a code if the redirect carries both.
    if (refusal) {
        if (*refusal == "access_denied") return std::unexpected(CVTError(login_error::cancel));
        return std::unexpected(authorization_failure(*refusal));
    }
    if (!code || code->empty()) return std::unexpected(CVTError(login_error::missing_code));
    return *code;
}

// Sends one form and reports exactly one outcome: the parsed JSON of a 2xx reply, or an error. It
// does not retry, so a caller that wants another attempt must call again.
void OAuthClient::post_form(const std::string& url, const QueryParams& form,
                            std::function<void(std::expected<nlohmann::json, GoogleError>)> handler) const {
    UrlRequest request(url, "POST",
                       {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}},
                       encode_query(form));
    // The form carries the sign-in code with its verifier, a refresh token or the token to revoke: it goes to
    // the configured endpoint or nowhere.
    request.redirects = UrlRedirects::none;
    auto task = UrlSession::shared().data_task(
        std::move(request), [handler = std::move(handler)](std::optional<UrlBody> body, std::optional<UrlResponse> response,
                                                           std::optional<UrlSessionError> failure) mutable {
            // Starts as a JSON null, which stays the result when a 2xx reply has no body. That
            // counts as success here; callers that need fields must check the value themselves.
            std::expected<nlohmann::json, GoogleError> outcome = nlohmann::json();
            if (failure) {
                outcome = std::unexpected(GoogleError::from_transport(*failure));
            } else if (!response || response->status < 200 || response->status > 299) {
                // A missing response is reported as status 0 with no headers, so the error can be
                // built the same way in both cases.
                outcome = std::unexpected(GoogleError::from_http(response ? response->status : 0,
                                                                 response ? response->headers : HttpHeaders{},
                                                                 body.value_or("")));
            } else if (body && !body->empty()) {
                // Parsing with exceptions turned off gives a discarded value for malformed text,
                // so nothing is thrown out of the session's callback.
                auto parsed = nlohmann::json::parse(*body, nullptr, false);
                if (parsed.is_discarded()) {
                    outcome = std::unexpected(GoogleError(CVTError::platform(error_domain::json, 0, "token reply is not JSON")));
                } else {
                    outcome = std::move(parsed);
                }
            }
            // The handler is moved to the pool, so slow work in it does not hold up the thread
            // that delivered the reply.
            dispatch_global([handler = std::move(handler), outcome = std::move(outcome)] { handler(outcome); });
        });
    task->resume();
}

// Needs the same AuthorizationRequest that produced the code: the server compares the redirect URI
// with the one it was first given, and hashes the verifier to compare it with the challenge.
void OAuthClient::exchange_code(const std::string& code, const AuthorizationRequest& request, StateHandler handler) const {
    QueryParams form = client_fields();
    form.emplace_back("grant_type", "authorization_code");
    form.emplace_back("code", code);
    form.emplace_back("redirect_uri", request.redirect_uri);
    form.emplace_back("code_verifier", request.code_verifier);
    post_form(settings_.token_url, form, [handler = std::move(handler)](std::expected<nlohmann::json, GoogleError> reply) {
        if (!reply) return handler(std::unexpected(reply.error()));
        AuthState state;
        // The expiry is worked out from the time the reply is handled, not from when the request
        // was sent. A reply that cannot be taken over becomes an error, and the partly filled
        // state is dropped.
        if (auto updated = state.update_from_token_response(*reply, AuthState::Clock::now()); !updated) {
            return handler(std::unexpected(GoogleError(updated.error())));
        }
        handler(std::move(state));
    });
}

void OAuthClient::refresh(const AuthState& current, StateHandler handler) const {
    if (current.refresh_token.empty()) {
        // Even this early failure goes through the pool, so the handler never runs inside the
        // caller's own call, where it could meet a lock the caller still holds.
        dispatch_global([handler = std::move(handler)] { handler(std::unexpected(GoogleError(CVTError(gmail_error::missing_oauth_state)))); });
        return;
    }
    QueryParams form = client_fields();
    form.emplace_back("grant_type", "refresh_token");
    form.emplace_back("refresh_token", current.refresh_token);
    post_form(settings_.token_url, form,
              [current, handler = std::move(handler)](std::expected<nlohmann::json, GoogleError> reply) {
                  if (!reply) return handler(std::unexpected(reply.error()));
                  // The update works on a copy of the old state, so whatever the reply does not
                  // replace is carried over, and a failed update hands no half-changed state to
                  // the handler.
                  AuthState updated_state = current;
                  if (auto updated = updated_state.update_from_token_response(*reply, AuthState::Clock::now()); !updated) {
                      return handler(std::unexpected(GoogleError(updated.error())));
                  }
                  handler(std::move(updated_state));
              });
}

// Sends the token alone, without the client fields. The reply's content is ignored, and any 2xx
// with an empty or valid JSON body counts as done.
void OAuthClient::revoke(const std::string& token, DoneHandler handler) const {
    post_form(settings_.revocation_url, {{"token", token}},
              [handler = std::move(handler)](std::expected<nlohmann::json, GoogleError> reply) {
                  if (!reply) return handler(std::unexpected(reply.error()));
                  handler({});
              });
}

}  // namespace vantor
