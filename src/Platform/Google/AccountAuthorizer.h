#pragma once
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AuthState.h"
#include "GoogleError.h"
#include "OAuthClient.h"
#include "Platform/Foundation/TokenStore.h"

namespace vantor {

// Hands out one account's access token. An expired token is refreshed first; a token the server refused is
// refreshed once. Only one refresh of an account runs at a time: requests that need a token meanwhile wait
// for that refresh and all get its outcome. A refreshed state is written back to the token store when the
// store still holds the authorization it came from.
class AccountAuthorizer : public std::enable_shared_from_this<AccountAuthorizer> {
    struct Private {};

public:
    using TokenHandler = std::function<void(std::expected<std::string, GoogleError>)>;

    // zguid may be empty (a sign-in not yet kept as an account); store may be null (nothing is written back).
    static std::shared_ptr<AccountAuthorizer> make(std::string zguid, AuthState state, std::shared_ptr<OAuthClient> oauth,
                                                   std::shared_ptr<TokenStore> store);
    // From the store: no stored authorization is missing_token_data of data_error; one that cannot be read is
    // its reader's error.
    static std::expected<std::shared_ptr<AccountAuthorizer>, CVTError> load(const std::string& zguid,
                                                                           std::shared_ptr<OAuthClient> oauth,
                                                                           std::shared_ptr<TokenStore> store);

    AccountAuthorizer(Private, std::string zguid, AuthState state, std::shared_ptr<OAuthClient> oauth,
                      std::shared_ptr<TokenStore> store);

    const std::string& zguid() const { return zguid_; }
    AuthState state() const;

    // A token that is fresh for at least the margin; handlers may run on the calling thread or a pool thread.
    void access_token(TokenHandler handler);
    // The server refused `rejected`: refresh unless that already happened since, then hand out the new token.
    void refresh_rejected(const std::string& rejected, TokenHandler handler);

    // Tokens this close to expiry are refreshed before use.
    std::chrono::seconds expiry_margin{60};

private:
    void request_token(bool force, const std::string& rejected, TokenHandler handler);
    void refresh_finished(std::expected<AuthState, GoogleError> outcome, const std::string& used_refresh_token);
    void write_back(const std::string& serialized, const std::string& used_refresh_token);

    const std::string zguid_;
    std::shared_ptr<OAuthClient> oauth_;
    std::shared_ptr<TokenStore> store_;
    mutable std::mutex mutex_;
    AuthState state_;
    bool refreshing_ = false;
    std::vector<TokenHandler> waiting_;
};

}  // namespace vantor
