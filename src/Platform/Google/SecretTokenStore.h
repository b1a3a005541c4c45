#pragma once
#include "Platform/Foundation/TokenStore.h"

namespace vantor {

// The token store in the Secret Service (libsecret): schema "org.vantor.MailVantor.Token", one item per
// account with the attribute "zguid", holding the token set as JSON. Calls block on D-Bus: make them off the
// main thread.
class SecretTokenStore : public TokenStore {
public:
    static constexpr const char* schema_name = "org.vantor.MailVantor.Token";

    std::optional<CVTTokenSet> get(const std::string& zguid) override;
    std::expected<void, CVTError> set(const std::string& zguid, const CVTTokenSet& tokens) override;
    std::expected<void, CVTError> remove(const std::string& zguid) override;
};

}  // namespace vantor
