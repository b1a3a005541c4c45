/*
 * Converts between a stored token set and an AuthState; the serialised data takes precedence over
 * the separate tokens.
 */
#include "TokenSetAuthorization.h"

namespace vantor {

CVTTokenSet token_set_of(const std::string& serialized_authorization) {
    CVTTokenSet tokens;
    tokens.data.assign(serialized_authorization.begin(), serialized_authorization.end());
    // Text that does not parse is still kept as data; just the token copies are not filled in.
    if (auto state = AuthState::deserialize(serialized_authorization)) {
        tokens.access = state->access_token;
        tokens.refresh = state->refresh_token;
    }
    return tokens;
}

std::expected<AuthState, CVTError> authorization_of(const CVTTokenSet& tokens) {
    // Data that fails to parse returns its error; the separate tokens are not tried instead.
    if (!tokens.data.empty()) return AuthState::deserialize(std::string(tokens.data.begin(), tokens.data.end()));
    if (tokens.access.empty() && tokens.refresh.empty()) return std::unexpected(CVTError(data_error::missing_token_data));
    AuthState state;
    state.access_token = tokens.access;
    state.refresh_token = tokens.refresh;
    // Of unknown age: refreshed before its first use when a refresh token is there.
    if (!state.refresh_token.empty()) state.expires_at = AuthState::Clock::time_point{};
    return state;
}

}  // namespace vantor
