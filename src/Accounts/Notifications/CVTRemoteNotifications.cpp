/*
 * Feeds remote push events into the application. Both registration outcomes record the permission
 * in the configuration and then queue a push registration through the hooks, while a received
 * payload asks the hooks for a refresh of the account it names.
 */
#include "CVTRemoteNotifications.h"

#include "Accounts/Push/CVTPushOperations.h"
#include "Accounts/Services/CVTAccountsHooks.h"
#include "Core/Config/CVTConfig.h"
#include "Core/Singletons/Log.h"

namespace vantor {

namespace {
void queue_push_registration() {
    auto& hooks = CVTAccountsHooks::shared();
    // Without an installed hook the request is dropped, not kept for later.
    if (hooks.add_push_operation) hooks.add_push_operation(make_op<CVTPushMultipleAccountOperation>());
}
}  // namespace

std::string CVTRemoteNotifications::token_text(const std::vector<std::uint8_t>& token) {
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (auto byte : token) {
        // High half first, with leading zeros kept: byte 10 becomes "0a", so the text is twice as
        // long as the token.
        text += hex[byte >> 4];
        text += hex[byte & 0x0f];
    }
    return text;
}

void CVTRemoteNotifications::did_register_for_remote_notifications(const std::vector<std::uint8_t>& token,
                                                                   bool types_enabled) {
    // Only the token's size is logged, not its value.
    log_verbose("didRegisterForRemoteNotificationsWithDeviceToken " + std::to_string(token.size()) + " bytes");
    auto& config = CVTConfig::shared();
    config.apn_token = token_text(token);
    config.notification_user_permission_enabled = types_enabled;
    queue_push_registration();
}

void CVTRemoteNotifications::did_fail_to_register_for_remote_notifications(const CVTError& error, bool types_enabled) {
    log_error("didFailToRegisterForRemoteNotificationsWithError " + error.text());
    // A token stored earlier stays in the configuration; only the permission changes.
    CVTConfig::shared().notification_user_permission_enabled = types_enabled;
    queue_push_registration();
}

void CVTRemoteNotifications::did_receive_remote_notification(const std::map<std::string, std::string>& payload) {
    log_verbose("didReceiveRemoteNotification " + std::to_string(payload.size()) + " keys");
    auto it = payload.find("mail");
    if (it == payload.end() || it->second.empty()) return;
    auto& hooks = CVTAccountsHooks::shared();
    // The empty callback discards the refresh result, so an error is not reported here.
    if (hooks.refresh_for_mail) hooks.refresh_for_mail(it->second, [](std::optional<CVTError>) {});
}

}  // namespace vantor
