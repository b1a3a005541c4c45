#pragma once
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Store/Enumerations/AccountConditions.h"
#include "CVTAccountManagerProtocol.h"
#include "Core/Utilities/CVTMulticastDelegate.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/ObjectStore/Monitors.h"

namespace vantor {

class CVTAddAccountCreateViewControllerProtocol;
namespace os {
class ObjectStore;
}

// An edit of an account's details from the preferences: a new picture (PNG bytes), a new name, or both.
struct CVTAccountDetailUpdate {
    std::optional<std::vector<std::uint8_t>> image;
    std::optional<std::string> name;
    std::shared_ptr<CVTAccount> account;
};

// The one object that knows what the user is looking at: the selected account, folder and threads, told to
// weak listeners on the main thread; the ordered account list; and the serial queue of account-level work.
class CVTAccountManager : public CVTAccountManagerProtocol, public std::enable_shared_from_this<CVTAccountManager> {
public:
    static std::shared_ptr<CVTAccountManager> shared();

    CVTAccountManager();

    // The selection, read and written on the main thread only.
    std::shared_ptr<CVTAccount> my_selected_account;
    std::shared_ptr<CVTFolder> my_selected_folder;
    std::vector<std::shared_ptr<CVTThread>> my_selected_threads;

    OperationQueue account_queue{"account_queue", 1};
    OperationQueue alias_queue{"alias_queue", 1};
    CVTMulticastDelegate<CVTAccountManagerEventProtocol> multi_delegate;
    static constexpr const char* x_last_email = "last_email";

    std::string x_last_email_key() const override { return x_last_email; }
    void select_account(const std::shared_ptr<CVTAccount>& account, bool animated) override;
    void select_folder(const std::shared_ptr<CVTFolder>& folder, bool animated) override;
    void select_threads(const std::vector<std::shared_ptr<CVTThread>>& threads, bool animated) override;
    void notify_selection(account_manager_event event, bool animated) override;
    void add_listener(const std::shared_ptr<CVTAccountManagerEventProtocol>& listener) override;
    void remove_listener(const std::shared_ptr<CVTAccountManagerEventProtocol>& listener) override;
    void save_last_account(const std::shared_ptr<CVTAccount>& account) override;
    std::vector<std::shared_ptr<CVTAccount>> accounts(bool without_all) override;
    std::vector<std::shared_ptr<CVTAccount>> enabled_accounts(bool without_all) override;
    // Addresses compare trimmed and without letter case; the unified account answers to "All".
    std::shared_ptr<CVTAccount> account_with_mail(const std::string& mail) override;

    // Every account record ordered by "order", made on first use (for the default store of that moment).
    std::shared_ptr<os::ListMonitor<CVTAccount>> monitor();

    // Account-level work, one operation at a time on account_queue; completions run off the main thread.
    void add_account(const std::optional<std::string>& mail,
                     std::shared_ptr<CVTAddAccountCreateViewControllerProtocol> add_account_controller,
                     Completion completion);
    void enable_account(const std::shared_ptr<CVTAccount>& account, account_state state, Completion completion);
    void set_account_push(const std::shared_ptr<CVTAccount>& account, push_condition push, Completion completion);
    void remove_account(const std::shared_ptr<CVTAccount>& account, Completion completion);
    void update_account(const CVTAccountDetailUpdate& detail, Completion completion);

    // Accounts whose sign-in Google no longer accepts, by address, until they sign in again; main thread.
    // A change is posted as sign_in_changed_noty.
    static constexpr const char* sign_in_changed_noty = "ACCOUNT_SIGN_IN_CHANGED_NOTY";
    void set_needs_sign_in(const std::string& mail, bool needs);
    bool needs_sign_in(const std::string& mail) const { return needing_sign_in_.contains(mail); }

private:
    void tell(account_manager_event event, bool animated);

    std::set<std::string> needing_sign_in_;

    std::shared_ptr<os::ListMonitor<CVTAccount>> monitor_;
    std::weak_ptr<os::ObjectStore> monitor_store_;
};

}  // namespace vantor
