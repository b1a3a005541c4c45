#pragma once
#include <map>
#include <mutex>

#include "TokenStore.h"

namespace vantor {

// A token store in memory, for tests and for sign-ins that are not kept.
class MemoryTokenStore : public TokenStore {
public:
    std::optional<std::string> get(const std::string& zguid) override;
    std::expected<void, CVTError> set(const std::string& zguid, const std::string& secret) override;
    std::expected<void, CVTError> remove(const std::string& zguid) override;

private:
    std::mutex mutex_;
    std::map<std::string, std::string> secrets_;
};

}  // namespace vantor
