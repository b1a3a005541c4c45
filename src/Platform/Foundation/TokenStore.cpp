#include "TokenStore.h"
#include "Platform/Foundation/SharedObjects.h"

namespace vantor {

namespace {
// Stands in while no store is installed, and says so.
class UnavailableTokenStore : public TokenStore {
public:
    // Looks the same as a zguid without tokens; only `set` and `remove` report the missing store.
    std::optional<CVTTokenSet> get(const std::string&) override { return std::nullopt; }
    std::expected<void, CVTError> set(const std::string&, const CVTTokenSet&) override { return unavailable(); }
    std::expected<void, CVTError> remove(const std::string&) override { return unavailable(); }

private:
    static std::expected<void, CVTError> unavailable() {
        return std::unexpected(CVTError::platform("TokenStore", 0, "token store not available"));
    }
};
}  // namespace

std::shared_ptr<TokenStore> TokenStore::shared() {
    if (auto store = Services::current().hooks<TokenStoreHooks>().object.load()) return store;
    return shared_object_ptr<UnavailableTokenStore>();
}

std::optional<CVTTokenSet> MemoryTokenStore::get(const std::string& zguid) {
    std::lock_guard lock(mutex_);
    auto it = tokens_.find(zguid);
    if (it == tokens_.end()) return std::nullopt;
    // The copy is made before the lock is released.
    return it->second;
}

std::expected<void, CVTError> MemoryTokenStore::set(const std::string& zguid, const CVTTokenSet& tokens) {
    if (zguid.empty()) return std::unexpected(CVTError(data_error::missing_zguid));
    std::lock_guard lock(mutex_);
    tokens_[zguid] = tokens;
    return {};
}

std::expected<void, CVTError> MemoryTokenStore::remove(const std::string& zguid) {
    std::lock_guard lock(mutex_);
    // Erasing an unknown zguid does nothing, so removing twice still succeeds.
    tokens_.erase(zguid);
    return {};
}

}  // namespace vantor
