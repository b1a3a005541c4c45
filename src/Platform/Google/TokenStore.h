#pragma once
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/CVTError.h"

namespace vantor {

// Where each account's serialised authorization lives, keyed by the account's zguid.
class TokenStore {
public:
    virtual ~TokenStore() = default;

    // The stored text, or nothing when there is none; a locked or missing keyring also reads as nothing, so
    // the account asks for sign-in again.
    virtual std::optional<std::string> get(const std::string& zguid) = 0;
    virtual std::expected<void, CVTError> set(const std::string& zguid, const std::string& secret) = 0;
    // Removing what is not there succeeds.
    virtual std::expected<void, CVTError> remove(const std::string& zguid) = 0;

    // The process-wide store: the Secret Service unless replaced (tests put a memory store in).
    static std::shared_ptr<TokenStore> shared();
    static void set_shared(std::shared_ptr<TokenStore> store);
};

}  // namespace vantor
