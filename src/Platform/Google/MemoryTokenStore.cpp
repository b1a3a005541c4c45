/*
 * Keeps secrets in a map under one mutex, so they last only as long as the store object.
 */
#include "MemoryTokenStore.h"

namespace vantor {

std::optional<std::string> MemoryTokenStore::get(const std::string& zguid) {
    std::lock_guard lock(mutex_);
    auto it = secrets_.find(zguid);
    if (it == secrets_.end()) return std::nullopt;
    return it->second;
}

std::expected<void, CVTError> MemoryTokenStore::set(const std::string& zguid, const std::string& secret) {
    // An empty key is refused here, while an existing one has its secret overwritten.
    if (zguid.empty()) return std::unexpected(CVTError(data_error::missing_zguid));
    std::lock_guard lock(mutex_);
    secrets_[zguid] = secret;
    return {};
}

std::expected<void, CVTError> MemoryTokenStore::remove(const std::string& zguid) {
    std::lock_guard lock(mutex_);
    // Erasing an unknown key does nothing and still counts as success.
    secrets_.erase(zguid);
    return {};
}

}  // namespace vantor
