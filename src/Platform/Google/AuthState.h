#pragma once
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/CVTError.h"

namespace vantor {

// The OAuth state of one account. It holds credentials: it lives only in memory and in the token store, and
// nothing ever writes it to a log, an error text or the database.
struct AuthState {
    using Clock = std::chrono::system_clock;

    std::string access_token;
    std::optional<Clock::time_point> expires_at;
    std::string refresh_token;
    std::vector<std::string> scopes;
    std::string id_token;
    std::string token_type = "Bearer";

    // An access token that is there and does not expire within the margin.
    bool has_fresh_access_token(Clock::time_point now, std::chrono::seconds margin) const;

    // Takes a token endpoint reply ({"access_token", "expires_in", "refresh_token", "scope", "id_token"}):
    // fields the reply leaves out (a refresh reply has no refresh token) keep their value. A reply without an
    // access token is an error.
    std::expected<void, CVTError> update_from_token_response(const nlohmann::json& reply, Clock::time_point now);

    // The text kept in the token store, and back.
    std::string serialize() const;
    static std::expected<AuthState, CVTError> deserialize(std::string_view text);
};

}  // namespace vantor
