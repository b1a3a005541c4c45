#pragma once
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AuthState.h"
#include "GoogleError.h"
#include "GoogleSettings.h"
#include "UrlCoding.h"

namespace vantor {

// What the browser sign-in needs: the URL to open and what the redirect must be checked against. The state
// and the verifier are secrets of this sign-in: never logged.
struct AuthorizationRequest {
    std::string url;
    std::string redirect_uri;
    std::string state;
    std::string code_verifier;
    std::vector<std::string> scopes;
};

// The domain of an error the authorisation server sent back on the redirect (other than the user's refusal).
inline constexpr std::string_view oauth_authorization_domain = "OAuthAuthorization";

// OAuth 2.0 for an installed application: authorisation code with PKCE (S256) and a checked state, token
// exchange, refresh and revocation at the settings' endpoints. Handlers run on a pool thread.
class OAuthClient {
public:
    using StateHandler = std::function<void(std::expected<AuthState, GoogleError>)>;
    using DoneHandler = std::function<void(std::expected<void, GoogleError>)>;

    explicit OAuthClient(GoogleSettings settings) : settings_(std::move(settings)) {}

    const GoogleSettings& settings() const { return settings_; }

    // A fresh request (new state and verifier). The login hint, when given, becomes "login_hint".
    std::expected<AuthorizationRequest, CVTError> authorization_request(const std::vector<std::string>& scopes,
                                                                       const std::string& redirect_uri,
                                                                       const std::optional<std::string>& login_hint) const;

    // The code of a redirect's query ("code=...&state=..."), after checking the state: another state is
    // state_mismatch; "error=access_denied" is the user's refusal (login_error cancel); any other "error" is
    // the authorisation server's failure (domain oauth_authorization_domain, naming the error code); no code
    // is missing_code.
    static std::expected<std::string, CVTError> code_from_redirect(std::string_view query, std::string_view expected_state);

    void exchange_code(const std::string& code, const AuthorizationRequest& request, StateHandler handler) const;
    // A new access token from the state's refresh token; the handler receives the updated state.
    void refresh(const AuthState& state, StateHandler handler) const;
    void revoke(const std::string& token, DoneHandler handler) const;

private:
    void post_form(const std::string& url, const QueryParams& form, std::function<void(std::expected<nlohmann::json, GoogleError>)> handler) const;
    QueryParams client_fields() const;

    GoogleSettings settings_;
};

}  // namespace vantor
