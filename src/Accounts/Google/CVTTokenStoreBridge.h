#pragma once
#include <memory>

#include "Platform/Google/AuthState.h"
#include "Platform/Google/SecretTokenStore.h"
#include "Platform/Google/TokenStore.h"
#include "Store/Tokens/CVTTokenStore.h"

namespace vantor {

// The account's serialised authorization is the token set's data; the access and refresh tokens are copied
// beside it. These two adapters make the store's token store and the request layer's one and the same.

// The request layer's view of the store's token store (whichever is installed when it is called).
class CVTAccountTokenStore : public TokenStore {
public:
    std::optional<std::string> get(const std::string& zguid) override;
    std::expected<void, CVTError> set(const std::string& zguid, const std::string& secret) override;
    std::expected<void, CVTError> remove(const std::string& zguid) override;
};

// The store's token store kept in the Secret Service: the application installs it at launch.
class CVTSecretTokenStore : public CVTTokenStore {
public:
    std::optional<CVTTokenSet> get(const std::string& zguid) override;
    std::expected<void, CVTError> set(const std::string& zguid, const CVTTokenSet& tokens) override;
    void remove(const std::string& zguid) override;

private:
    SecretTokenStore secrets_;
};

// The token set that holds an authorization, and the authorization a token set holds (its data, or, when a
// set carries only tokens, one made of them).
CVTTokenSet token_set_of(const std::string& serialized_authorization);
std::expected<AuthState, CVTError> authorization_of(const CVTTokenSet& tokens);

}  // namespace vantor
