/*
 * Fills the hooks through which start-up, the account layer and the cycle reach each other. The
 * closures look up the shared managers and the store when they are called, so installing them
 * starts no refresh and reads no account. Stored accounts and folders are turned into shadows on
 * the way, because the cycle works with shadows.
 */
#include "SyncInstall.h"

#include "Accounts/Manager/CVTAccountManager.h"
#include "Accounts/Services/CVTAccountsHooks.h"
#include "CVTAppCycleManager.h"
#include "Core/Startup/CVTStartupServices.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Queries/FolderLookup.h"
#include "Sync/Labels/CVTListFoldersConnOperation.h"

namespace vantor::sync {

void install(Services& services) {
    services.hooks<CVTStartupServices>().start_cycle = [] { CVTAppCycleManager::shared().start_cycle(); };

    auto& accounts = services.hooks<CVTAccountsHooks>();
    accounts.cycle_active = [] { return CVTAppCycleManager::shared().cycle_active.load(); };
    // Goes to run_refresh directly, not through the manager's refresh_folder, so the folder is
    // refreshed even while the cycle is stopped.
    accounts.refresh_folder = [](const std::shared_ptr<CVTFolder>& folder) {
        CVTAppCycleManager::shared().run_refresh(
            CVTMultipleRefreshInfo::one_folder(std::make_shared<CVTFolderShadow>(*folder), nullptr, false));
    };
    accounts.refresh_for_mail = [](const std::string& mail, std::function<void(std::optional<CVTError>)> done) {
        CVTAppCycleManager::shared().refresh_for_mail(mail, std::move(done));
    };
    accounts.add_push_operation = [](CVTBaseOperation::Ptr op) {
        CVTAppCycleManager::shared().refresh_push_queue.add_operation(op);
    };
    // Only makes the operation; queueing it is left to the caller.
    accounts.make_list_folders_operation = [](const std::shared_ptr<CVTAccountShadow>& account) -> CVTBaseOperation::Ptr {
        auto op = std::make_shared<CVTListFoldersConnOperation>();
        op->account_shadow = account;
        return op;
    };

    auto& cycle = services.hooks<CycleHooks>();
    cycle.account_with_mail = [](const std::string& mail) -> std::shared_ptr<CVTAccountShadow> {
        auto account = CVTAccountManager::shared()->account_with_mail(mail);
        return account ? std::make_shared<CVTAccountShadow>(*account) : nullptr;
    };
    // Reads the account again through the store's main context, which suits refresh_for_mail, as
    // that calls this hook on the main thread. A missing store, account or inbox gives null, and
    // the refresh is then not made.
    cycle.inbox_of = [](const CVTAccountShadow& shadow) -> std::shared_ptr<CVTFolderShadow> {
        auto store = os::ObjectStore::default_store();
        if (!store) return nullptr;
        auto account = store->main_context().fetch_existing<CVTAccount>(shadow.account);
        if (!account) return nullptr;
        auto inbox = account_folder_of_type(*account, folder_type::inbox);
        return inbox ? std::make_shared<CVTFolderShadow>(*inbox) : nullptr;
    };
    cycle.selected_folder = []() -> std::shared_ptr<CVTFolderShadow> {
        auto folder = CVTAccountManager::shared()->my_selected_folder;
        return folder ? std::make_shared<CVTFolderShadow>(*folder) : nullptr;
    };
}

}  // namespace vantor::sync
