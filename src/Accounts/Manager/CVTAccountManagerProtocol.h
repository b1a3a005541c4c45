#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Errors/CVTError.h"
#include "Store/Enumerations/StoredEnumerations.h"

namespace vantor {

class CVTAccount;
class CVTFolder;
class CVTThread;

// What changed in the selection.
enum class account_manager_event : std::uint8_t { account = 0, folder = 1, threads = 2 };

// A listener of the selection; told synchronously on the main thread, with the selection as it is then.
class CVTAccountManagerEventProtocol {
public:
    virtual ~CVTAccountManagerEventProtocol() = default;
    virtual void account_manager_did_change(const std::shared_ptr<CVTAccount>& account,
                                            const std::shared_ptr<CVTFolder>& folder,
                                            const std::vector<std::shared_ptr<CVTThread>>& threads,
                                            account_manager_event event, bool animated) = 0;
};

// The account manager as the operations that hold it see it. All calls on the main thread.
class CVTAccountManagerProtocol {
public:
    using Completion = std::function<void(std::optional<CVTError>)>;
    virtual ~CVTAccountManagerProtocol() = default;

    virtual std::string x_last_email_key() const = 0;
    virtual void select_account(const std::shared_ptr<CVTAccount>& account, bool animated) = 0;
    virtual void select_folder(const std::shared_ptr<CVTFolder>& folder, bool animated) = 0;
    virtual void select_threads(const std::vector<std::shared_ptr<CVTThread>>& threads, bool animated) = 0;
    virtual void notify_selection(account_manager_event event, bool animated) = 0;
    virtual void add_listener(const std::shared_ptr<CVTAccountManagerEventProtocol>& listener) = 0;
    virtual void remove_listener(const std::shared_ptr<CVTAccountManagerEventProtocol>& listener) = 0;
    virtual void save_last_account(const std::shared_ptr<CVTAccount>& account) = 0;
    virtual std::vector<std::shared_ptr<CVTAccount>> accounts(bool without_all) = 0;
    virtual std::vector<std::shared_ptr<CVTAccount>> enabled_accounts(bool without_all) = 0;
    virtual std::shared_ptr<CVTAccount> account_with_mail(const std::string& mail) = 0;
};

}  // namespace vantor
