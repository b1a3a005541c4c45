#pragma once
#include <functional>
#include <memory>
#include <string>

#include "Core/Operations/CVTBaseOperation.h"

namespace vantor {

// The add-account sheet factory handed through start-up to the first-account check.
class CVTAddAccountCreateViewControllerProtocol {
public:
    virtual ~CVTAddAccountCreateViewControllerProtocol() = default;
};

// What start-up calls in the subsystems above the core: each registers its piece when the application is
// composed; a piece that is not registered is skipped (a step that finishes at once).
struct CVTStartupServices {
    static CVTStartupServices& shared();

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
};

}  // namespace vantor
