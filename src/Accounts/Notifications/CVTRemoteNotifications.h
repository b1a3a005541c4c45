#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Core/Errors/CVTError.h"

namespace vantor {

// The platform's remote push notifications. The desktop has no counterpart, so nothing calls these: they are
// kept so that a push source can be plugged in without touching the rest.
class CVTRemoteNotifications {
public:
    // A device token arrived: it is kept in the configuration as lower-case hexadecimal.
    static void did_register_for_remote_notifications(const std::vector<std::uint8_t>& token, bool types_enabled);
    static void did_fail_to_register_for_remote_notifications(const CVTError& error, bool types_enabled);
    // A payload whose "mail" names an account refreshes that account's Inbox.
    static void did_receive_remote_notification(const std::map<std::string, std::string>& payload);

    static std::string token_text(const std::vector<std::uint8_t>& token);
};

}  // namespace vantor
