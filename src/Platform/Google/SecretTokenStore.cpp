#include "SecretTokenStore.h"

#include <libsecret/secret.h>

#include <mutex>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/CResource.h"

namespace vantor {

namespace {
const SecretSchema* token_schema() {
    static const SecretSchema schema = {
        SecretTokenStore::schema_name,
        SECRET_SCHEMA_NONE,
        {{"zguid", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// The keyring's own error text names no secret; it is safe to keep.
CVTError keyring_error(const GError* error, const char* what) {
    std::string text = std::string("keyring ") + what + ": " + (error ? error->message : "failed");
    int code = error ? error->code : 0;
    return CVTError::platform("SecretService", code, text);
}
}  // namespace

std::optional<std::string> SecretTokenStore::get(const std::string& zguid) {
    if (zguid.empty()) return std::nullopt;
    g_autoptr(GError) error = nullptr;
    // Freed by the keyring's own function, which wipes the memory first.
    CResource<gchar, secret_password_free> secret(
        secret_password_lookup_sync(token_schema(), nullptr, &error, "zguid", zguid.c_str(), nullptr));
    if (error) {
        // No service or a locked keyring: the account signs in again.
        log_warn("token_store lookup " + keyring_error(error, "lookup").text());
        return std::nullopt;
    }
    if (!secret) return std::nullopt;
    return std::string(secret.get());
}

std::expected<void, CVTError> SecretTokenStore::set(const std::string& zguid, const std::string& secret) {
    if (zguid.empty()) return std::unexpected(CVTError(data_error::missing_zguid));
    g_autoptr(GError) error = nullptr;
    std::string label = "Mail Vantor authorization " + zguid;
    gboolean stored = secret_password_store_sync(token_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                                 nullptr, &error, "zguid", zguid.c_str(), nullptr);
    if (!stored || error) return std::unexpected(keyring_error(error, "store"));
    return {};
}

std::expected<void, CVTError> SecretTokenStore::remove(const std::string& zguid) {
    if (zguid.empty()) return {};
    g_autoptr(GError) error = nullptr;
    secret_password_clear_sync(token_schema(), nullptr, &error, "zguid", zguid.c_str(), nullptr);
    if (error) return std::unexpected(keyring_error(error, "clear"));
    return {};
}

namespace {
std::mutex& shared_mutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<TokenStore>& shared_slot() {
    static std::shared_ptr<TokenStore> slot;
    return slot;
}
}  // namespace

std::shared_ptr<TokenStore> TokenStore::shared() {
    std::lock_guard lock(shared_mutex());
    auto& slot = shared_slot();
    if (!slot) slot = std::make_shared<SecretTokenStore>();
    return slot;
}

void TokenStore::set_shared(std::shared_ptr<TokenStore> store) {
    std::lock_guard lock(shared_mutex());
    shared_slot() = std::move(store);
}

}  // namespace vantor
