/*
 * Reads the claims of an ID token into an authorization session, then answers for an account's
 * email and user id. Both look first at the session and fall back to separately held profile or
 * user info, so a token that cannot be read leaves the session's fields empty and the fallbacks
 * decide.
 */
#include "CVTAccountInfo.h"

#include <glib.h>

namespace vantor {

namespace {
// The claims of a JWT's payload; nothing when it cannot be read.
std::optional<nlohmann::json> token_claims(const std::string& token) {
    auto first = token.find('.');
    auto second = first == std::string::npos ? std::string::npos : token.find('.', first + 1);
    // Two dots must be present: "a.b" or an empty token ends here.
    if (second == std::string::npos) return std::nullopt;
    std::string payload = token.substr(first + 1, second - first - 1);
    // JWTs use the URL-safe base64 alphabet without padding, GLib the standard one, so a
    // 6-character payload also gains two '='.
    for (auto& c : payload) {
        if (c == '-') c = '+';
        if (c == '_') c = '/';
    }
    while (payload.size() % 4) payload += '=';
    gsize length = 0;
    g_autofree guchar* bytes = g_base64_decode(payload.c_str(), &length);
    std::string text(reinterpret_cast<const char*>(bytes), length);
    // With exceptions off, malformed JSON comes back as a discarded value.
    auto claims = nlohmann::json::parse(text, nullptr, false);
    if (claims.is_discarded() || !claims.is_object()) return std::nullopt;
    return claims;
}

std::optional<std::string> text_of(const nlohmann::json& claims, const char* key) {
    auto it = claims.find(key);
    if (it == claims.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::string> non_empty(const std::optional<std::string>& text) {
    return text && !text->empty() ? text : std::nullopt;
}
}  // namespace

std::shared_ptr<CVTAuthorizationSession> CVTAuthorizationSession::from_state(AuthState state) {
    auto session = std::make_shared<CVTAuthorizationSession>();
    if (auto claims = token_claims(state.id_token)) {
        session->user_id = text_of(*claims, "sub").value_or("");
        session->user_email = text_of(*claims, "email").value_or("");
        // The claim may be a boolean or the string "true"; anything else, or no claim, leaves
        // email_verified empty.
        auto verified = claims->find("email_verified");
        bool is_verified = verified != claims->end() &&
                           (verified->is_boolean() ? verified->get<bool>()
                                                   : verified->is_string() && verified->get<std::string>() == "true");
        if (is_verified) session->email_verified.push_back('1');
    }
    // Moved last, since the token is read from state above.
    session->state = std::move(state);
    return session;
}

// An empty address counts as missing, so the next source is tried.
std::optional<std::string> CVTAccountInfo::email() const {
    if (auth && !auth->user_email.empty()) return auth->user_email;
    if (auto mail = non_empty(profile ? profile->email_address : std::nullopt)) return mail;
    return non_empty(user_info ? user_info->email : std::nullopt);
}

std::optional<std::string> CVTAccountInfo::user_id() const {
    if (auth && !auth->user_id.empty()) return auth->user_id;
    return user_info ? user_info->id : std::nullopt;
}

}  // namespace vantor
