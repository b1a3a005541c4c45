/*
 * Guards the process-wide token store with one mutex and provides the in-memory store, whose map
 * has a mutex of its own. The shared slot is built on first use, and callers receive a shared_ptr
 * copy, so a store they hold outlives its replacement.
 */
#include "CVTTokenStore.h"

namespace vantor {

namespace {
std::mutex g_shared_mutex;
std::shared_ptr<CVTTokenStore>& shared_slot() {
    static std::shared_ptr<CVTTokenStore> store = std::make_shared<CVTMemoryTokenStore>();
    return store;
}
}  // namespace

std::shared_ptr<CVTTokenStore> CVTTokenStore::shared() {
    std::lock_guard lock(g_shared_mutex);
    return shared_slot();
}

void CVTTokenStore::set_shared(std::shared_ptr<CVTTokenStore> store) {
    std::lock_guard lock(g_shared_mutex);
    // Null puts back an empty memory store, so shared() does not return null after a reset.
    shared_slot() = store ? std::move(store) : std::make_shared<CVTMemoryTokenStore>();
}

std::optional<CVTTokenSet> CVTMemoryTokenStore::get(const std::string& zguid) {
    std::lock_guard lock(mutex_);
    auto it = tokens_.find(zguid);
    if (it == tokens_.end()) return std::nullopt;
    return it->second;
}

std::expected<void, CVTError> CVTMemoryTokenStore::set(const std::string& zguid, const CVTTokenSet& tokens) {
    std::lock_guard lock(mutex_);
    tokens_[zguid] = tokens;
    return {};
}

void CVTMemoryTokenStore::remove(const std::string& zguid) {
    std::lock_guard lock(mutex_);
    tokens_.erase(zguid);
}

}  // namespace vantor
