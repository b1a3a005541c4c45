/*
 * Keeps each account's token set in the desktop keyring through libsecret, one entry per zguid.
 * set() writes the tokens as a JSON object under the key "set", and get() reads that form back or
 * takes any other text as the authorization data itself. The three helpers make the blocking
 * keyring calls and turn their errors into CVTError. A failed read is logged and looks like a
 * missing entry, while failed writes and removals are logged and also returned.
 */
#include "SecretTokenStore.h"

#include <libsecret/secret.h>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/CResource.h"
#include "Base64Url.h"
#include "TokenSetAuthorization.h"

namespace vantor {

namespace {
const SecretSchema* token_schema() {
    // The attribute list ends at the null name. Without flags libsecret matches the schema name as
    // well as the zguid, so entries stored under another name would not be found.
    static const SecretSchema schema = {
        SecretTokenStore::schema_name,
        SECRET_SCHEMA_NONE,
        {{"zguid", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// The keyring's own error text names no secret; it is safe to keep.
CVTError keyring_error(const GError* error, const char* what) {
    // libsecret can report failure without setting an error; the text is then "failed" and the
    // code 0.
    std::string text = std::string("keyring ") + what + ": " + (error ? error->message : "failed");
    int code = error ? error->code : 0;
    return CVTError::platform("SecretService", code, text);
}

std::optional<std::string> lookup_text(const std::string& zguid) {
    if (zguid.empty()) return std::nullopt;
    g_autoptr(GError) error = nullptr;
    // Freed by the keyring's own function, which wipes the memory first.
    CResource<gchar, secret_password_free> secret(
        secret_password_lookup_sync(token_schema(), nullptr, &error, "zguid", zguid.c_str(), nullptr));
    // A null secret means either no entry or a failed call, and only the error tells which, so it
    // is tested first.
    if (error) {
        // No service or a locked keyring: the account signs in again.
        log_warn("token_store lookup " + keyring_error(error, "lookup").text());
        return std::nullopt;
    }
    if (!secret) return std::nullopt;
    return std::string(secret.get());
}

std::expected<void, CVTError> store_text(const std::string& zguid, const std::string& secret) {
    if (zguid.empty()) return std::unexpected(CVTError(data_error::missing_zguid));
    g_autoptr(GError) error = nullptr;
    std::string label = "Mail Vantor authorization " + zguid;
    // An entry with the same zguid is replaced, so an account keeps one. The closing null ends the
    // list of attribute names and values.
    gboolean stored = secret_password_store_sync(token_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                                 nullptr, &error, "zguid", zguid.c_str(), nullptr);
    if (!stored || error) return std::unexpected(keyring_error(error, "store"));
    return {};
}

std::expected<void, CVTError> clear_text(const std::string& zguid) {
    if (zguid.empty()) return {};
    g_autoptr(GError) error = nullptr;
    // The result is ignored because false without an error only means that nothing matched:
    // removing a missing entry succeeds.
    secret_password_clear_sync(token_schema(), nullptr, &error, "zguid", zguid.c_str(), nullptr);
    if (error) return std::unexpected(keyring_error(error, "clear"));
    return {};
}

}  // namespace

std::optional<CVTTokenSet> SecretTokenStore::get(const std::string& zguid) {
    auto text = lookup_text(zguid);
    if (!text) return std::nullopt;
    // Parsing without exceptions gives a discarded value for bad JSON, which is no object, so
    // plain text takes the branch below.
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    // An entry that is not a token set is an authorization kept as it is: the set's data.
    if (!parsed.is_object() || !parsed.contains("set")) return token_set_of(*text);
    try {
        const auto& set = parsed["set"];
        CVTTokenSet tokens;
        // A missing key gives empty text, but a value of another type, or a "set" that is no
        // object, throws and ends in the catch below.
        tokens.access = set.value("access", std::string());
        tokens.refresh = set.value("refresh", std::string());
        auto data = base64url_decode(set.value("data", std::string()));
        // Thrown as a JSON error so that data that does not decode takes the same way out as a
        // field of the wrong type.
        if (!data) throw nlohmann::json::other_error::create(501, "data", nullptr);
        tokens.data.assign(data->begin(), data->end());
        return tokens;
    } catch (const nlohmann::json::exception&) {
        // The log names the account only, not the entry's content, and the entry stays in the
        // keyring.
        log_warn("token_store unreadable entry " + zguid);
        return std::nullopt;
    }
}

std::expected<void, CVTError> SecretTokenStore::set(const std::string& zguid, const CVTTokenSet& tokens) {
    // The outer "set" key is what get() recognises the entry by; its name and the three inside
    // must stay the same in both methods.
    nlohmann::json entry{{"set",
                          {{"access", tokens.access},
                           {"refresh", tokens.refresh},
                           // Bytes of any kind: JSON text must stay valid UTF-8.
                           {"data", base64url_encode(std::string(tokens.data.begin(), tokens.data.end()))}}}};
    auto stored = store_text(zguid, entry.dump());
    if (!stored) log_warn("token_store write " + zguid + " " + stored.error().text());
    return stored;
}

std::expected<void, CVTError> SecretTokenStore::remove(const std::string& zguid) {
    auto removed = clear_text(zguid);
    if (!removed) log_warn("token_store remove " + zguid + " " + removed.error().text());
    return removed;
}

}  // namespace vantor
