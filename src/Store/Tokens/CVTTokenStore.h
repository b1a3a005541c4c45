#pragma once
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Core/Errors/CVTError.h"

namespace vantor {

// The secrets of one account: never stored in the database, never logged.
struct CVTTokenSet {
    std::string access;               // tokenAccess
    std::vector<std::uint8_t> data;   // tokenData: the archived authorization session
    std::string refresh;              // tokenRefresh

    bool operator==(const CVTTokenSet&) const = default;
};

// Where the tokens of accounts live, keyed by the account's zguid. A store that cannot answer (a locked
// keyring) answers nothing, which reads as "no token".
class CVTTokenStore {
public:
    virtual ~CVTTokenStore() = default;
    virtual std::optional<CVTTokenSet> get(const std::string& zguid) = 0;
    // The failure of a store that could not keep them (a locked or missing keyring).
    virtual std::expected<void, CVTError> set(const std::string& zguid, const CVTTokenSet& tokens) = 0;
    virtual void remove(const std::string& zguid) = 0;

    // The process-wide store; an in-memory one until the application installs the keyring's.
    static std::shared_ptr<CVTTokenStore> shared();
    static void set_shared(std::shared_ptr<CVTTokenStore> store);
};

// Tokens held in memory only (tests, and the time before the keyring store is installed).
class CVTMemoryTokenStore : public CVTTokenStore {
public:
    std::optional<CVTTokenSet> get(const std::string& zguid) override;
    std::expected<void, CVTError> set(const std::string& zguid, const CVTTokenSet& tokens) override;
    void remove(const std::string& zguid) override;

private:
    std::mutex mutex_;
    std::map<std::string, CVTTokenSet> tokens_;
};

}  // namespace vantor
