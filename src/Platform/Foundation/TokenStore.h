#pragma once
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CVTError.h"
#include "Services.h"

namespace vantor {

// The secrets of one account: never stored in the database, never logged.
struct CVTTokenSet {
    std::string access;               // tokenAccess
    std::vector<std::uint8_t> data;   // tokenData: the archived authorization session
    std::string refresh;              // tokenRefresh

    bool operator==(const CVTTokenSet&) const = default;
};

// Where each account's tokens live, keyed by the account's zguid. The store and the request layer both read
// and write this one store. A store that cannot answer (a locked or missing keyring) answers nothing, which
// reads as "no token", so the account asks for sign-in again.
class TokenStore {
public:
    virtual ~TokenStore() = default;
    virtual std::optional<CVTTokenSet> get(const std::string& zguid) = 0;
    // The failure of a store that could not keep them; an empty zguid is missing_zguid.
    virtual std::expected<void, CVTError> set(const std::string& zguid, const CVTTokenSet& tokens) = 0;
    // Removing what is not there succeeds.
    virtual std::expected<void, CVTError> remove(const std::string& zguid) = 0;

    // The store installed in the current services. Without one, reads find nothing and writes fail with
    // "token store not available": secrets are never kept where nobody asked them to be.
    static std::shared_ptr<TokenStore> shared();
};

// Where the application (the keyring's or, for the demo, a memory store) or a test installs the store.
struct TokenStoreHooks : InstalledObject<TokenStore> {
    static constexpr std::string_view group_name = "tokens";
};

// Tokens held in memory only (tests, the demo, and sign-ins that are not kept).
class MemoryTokenStore : public TokenStore {
public:
    std::optional<CVTTokenSet> get(const std::string& zguid) override;
    std::expected<void, CVTError> set(const std::string& zguid, const CVTTokenSet& tokens) override;
    std::expected<void, CVTError> remove(const std::string& zguid) override;

private:
    std::mutex mutex_;
    std::map<std::string, CVTTokenSet> tokens_;
};

}  // namespace vantor
