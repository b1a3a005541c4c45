/*
 * Converts between the serialized authorization the request layer works with and the token set the
 * store keeps, and puts both behind store adapters. A write through CVTAccountTokenStore becomes a
 * token set and goes to the shared CVTTokenStore; when that is a CVTSecretTokenStore, it ends as
 * one JSON entry per zguid in secrets_. A read takes the same path backwards.
 */
#include "CVTTokenStoreBridge.h"

#include <nlohmann/json.hpp>

#include "Core/Singletons/Log.h"
#include "Platform/Google/Base64Url.h"

namespace vantor {

CVTTokenSet token_set_of(const std::string& serialized_authorization) {
    CVTTokenSet tokens;
    tokens.data.assign(serialized_authorization.begin(), serialized_authorization.end());
    // The raw bytes are kept even when they do not deserialize; access and refresh then just stay
    // as they were created.
    if (auto state = AuthState::deserialize(serialized_authorization)) {
        tokens.access = state->access_token;
        tokens.refresh = state->refresh_token;
    }
    return tokens;
}

std::expected<AuthState, CVTError> authorization_of(const CVTTokenSet& tokens) {
    // The data wins over the token fields: while it is not empty, a change to access or refresh
    // alone has no effect on the authorization returned here.
    if (!tokens.data.empty()) return AuthState::deserialize(std::string(tokens.data.begin(), tokens.data.end()));
    if (tokens.access.empty() && tokens.refresh.empty()) return std::unexpected(CVTError(data_error::missing_token_data));
    AuthState state;
    state.access_token = tokens.access;
    state.refresh_token = tokens.refresh;
    // Of unknown age: refreshed before its first use when a refresh token is there.
    if (!state.refresh_token.empty()) state.expires_at = AuthState::Clock::time_point{};
    return state;
}

std::optional<std::string> CVTAccountTokenStore::get(const std::string& zguid) {
    auto tokens = CVTTokenStore::shared()->get(zguid);
    if (!tokens) return std::nullopt;
    // The text returned is serialized anew from the parsed state. A set that yields no
    // authorization looks to the caller like an account without one.
    auto state = authorization_of(*tokens);
    if (!state) return std::nullopt;
    return state->serialize();
}

std::expected<void, CVTError> CVTAccountTokenStore::set(const std::string& zguid, const std::string& secret) {
    if (zguid.empty()) return std::unexpected(CVTError(data_error::missing_zguid));
    return CVTTokenStore::shared()->set(zguid, token_set_of(secret));
}

std::expected<void, CVTError> CVTAccountTokenStore::remove(const std::string& zguid) {
    // The store's remove returns nothing, so there is no failure to pass on here;
    // CVTSecretTokenStore logs its own.
    CVTTokenStore::shared()->remove(zguid);
    return {};
}

std::optional<CVTTokenSet> CVTSecretTokenStore::get(const std::string& zguid) {
    auto text = secrets_.get(zguid);
    if (!text) return std::nullopt;
    // With exceptions switched off, text that is not JSON gives a discarded value. That is not an
    // object, so it takes the raw authorization path below.
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    // A stored authorization from the request layer itself is the data as it is.
    if (!parsed.is_object() || !parsed.contains("set")) return token_set_of(*text);
    try {
        const auto& set = parsed["set"];
        CVTTokenSet tokens;
        // A missing field reads as an empty string, but a field that is not a string, or a "set"
        // that is not an object, throws and ends in the catch below.
        tokens.access = set.value("access", std::string());
        tokens.refresh = set.value("refresh", std::string());
        auto data = base64url_decode(set.value("data", std::string()));
        // Thrown only to reach the same catch, so undecodable data is logged and dropped like any
        // other malformed entry.
        if (!data) throw nlohmann::json::other_error::create(501, "data", nullptr);
        tokens.data.assign(data->begin(), data->end());
        return tokens;
    } catch (const nlohmann::json::exception&) {
        log_warn("token_store unreadable entry " + zguid);
        return std::nullopt;
    }
}

std::expected<void, CVTError> CVTSecretTokenStore::set(const std::string& zguid, const CVTTokenSet& tokens) {
    // The outer "set" key is the mark by which get tells this form from a bare authorization; both
    // must change together.
    nlohmann::json entry{{"set",
                          {{"access", tokens.access},
                           {"refresh", tokens.refresh},
                           // Bytes of any kind: JSON text must stay valid UTF-8.
                           {"data", base64url_encode(std::string(tokens.data.begin(), tokens.data.end()))}}}};
    auto stored = secrets_.set(zguid, entry.dump());
    if (!stored) log_warn("token_store write " + zguid + " " + stored.error().text());
    return stored;
}

void CVTSecretTokenStore::remove(const std::string& zguid) {
    if (auto removed = secrets_.remove(zguid); !removed) {
        log_warn("token_store remove " + zguid + " " + removed.error().text());
    }
}

}  // namespace vantor
