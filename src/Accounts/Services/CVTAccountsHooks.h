#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Core/Errors/CVTError.h"
#include "Core/Operations/CVTBaseOperation.h"
#include "Platform/Foundation/Services.h"

namespace vantor {

class CVTAccountShadow;
class CVTFolder;

// What a click on a new-mail notification asks the main window to show: a message by zguid, or by the Gmail
// message id within an account.
struct CVTShowMessageRequest {
    std::optional<std::string> zguid_message;
    std::optional<std::string> gmail_message_id;
    std::optional<std::string> gmail_message_mail;
};

// The services of higher subsystems that the account layer calls. Each installs its piece into the services
// when the application is composed, and the launch refuses to go on while one is missing. A piece a test
// leaves unset is skipped.
struct CVTAccountsHooks {
    static constexpr std::string_view group_name = "accounts";
    // The group of the current services.
    static CVTAccountsHooks& shared();

    // Refresh cycle: whether it runs, the refresh of one folder, and the inbox refresh of one account by address.
    std::function<bool()> cycle_active;
    std::function<void(const std::shared_ptr<CVTFolder>& folder)> refresh_folder;
    std::function<void(const std::string& mail, std::function<void(std::optional<CVTError>)> completion)>
        refresh_for_mail;
    // The refresh cycle's push queue: where the push registration of every account is queued.
    std::function<void(CVTBaseOperation::Ptr op)> add_push_operation;
    // Mailbox synchronisation: the label synchronisation of one account, counters included.
    std::function<CVTBaseOperation::Ptr(const std::shared_ptr<CVTAccountShadow>& account)> make_list_folders_operation;
    // The error presenter (application-modal).
    std::function<void(const CVTError& error)> show_error;
    // The action manager's show_select_message (main window).
    std::function<void(const CVTShowMessageRequest&)> show_select_message;
    // The avatar subsystem's image cache: forgets the picture kept under the key.
    std::function<void(const std::string& key)> remove_cached_image;

    std::vector<HookPresence> hook_presence() const {
        return {{"cycle_active", bool(cycle_active)},
                {"refresh_folder", bool(refresh_folder)},
                {"refresh_for_mail", bool(refresh_for_mail)},
                {"add_push_operation", bool(add_push_operation)},
                {"make_list_folders_operation", bool(make_list_folders_operation)},
                {"show_error", bool(show_error)},
                {"show_select_message", bool(show_select_message)},
                {"remove_cached_image", bool(remove_cached_image)}};
    }
};

}  // namespace vantor
