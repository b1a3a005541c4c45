#pragma once
#include <functional>
#include <memory>
#include <string>

#include "Core/Operations/CVTBaseOperation.h"
#include "Platform/Foundation/Services.h"

namespace vantor {

// The add-account sheet factory handed through start-up to the first-account check.
class CVTAddAccountCreateViewControllerProtocol {
public:
    virtual ~CVTAddAccountCreateViewControllerProtocol() = default;
};

// What start-up calls in the subsystems above the core: each installs its piece into the services when the
// application is composed, and the launch refuses to go on while one is missing. A piece a test leaves unset
// is a step that finishes at once.
struct CVTStartupServices {
    static constexpr std::string_view group_name = "startup";

    // Prepares the accounts (unified account, visibility, first-account check, selection restore).
    std::function<CVTBaseOperation::Ptr(std::shared_ptr<CVTAddAccountCreateViewControllerProtocol>)> make_account_step;
    // Synchronises the send-as aliases of every enabled account.
    std::function<CVTBaseOperation::Ptr()> make_alias_step;
    // Imports the address book.
    std::function<CVTBaseOperation::Ptr()> make_contact_import_step;
    // Gives the avatar manager its icons folder, creates its folders and activates it.
    std::function<void(const std::string& icons_path)> activate_icon_manager;
    // The first full refresh and the 60-second cycle.
    std::function<void()> start_cycle;
    // The IMAP IDLE manager.
    std::function<void()> start_idle_manager;

    std::vector<HookPresence> hook_presence() const {
        return {{"make_account_step", bool(make_account_step)},       {"make_alias_step", bool(make_alias_step)},
                {"make_contact_import_step", bool(make_contact_import_step)},
                {"activate_icon_manager", bool(activate_icon_manager)}, {"start_cycle", bool(start_cycle)},
                {"start_idle_manager", bool(start_idle_manager)}};
    }
};

}  // namespace vantor
