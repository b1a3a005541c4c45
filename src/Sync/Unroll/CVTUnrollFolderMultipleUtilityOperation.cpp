/*
 * Resolves a folder type or a single folder to shadows of real accounts' folders, reading the
 * records through the caller's transaction. run() picks the route: by type through
 * unroll_folders_type, or by folder through unroll_folders. Both end in folders_of_type, which
 * looks the type up account by account, except that a real account's own folder is wrapped
 * directly.
 */
#include "CVTUnrollFolderMultipleUtilityOperation.h"

#include "Accounts/Utilities/CVTAccountUtility.h"
#include "Core/Singletons/Log.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Sync/Support/EnabledAccounts.h"

namespace vantor {

bool is_unified(const CVTAccount& account) { return account.accountType_case() == account_type::all; }

CVTFolderShadowList folders_of_type(const std::vector<std::shared_ptr<CVTAccount>>& accounts, std::int16_t type) {
    CVTFolderShadowList shadows;
    for (const auto& account : accounts) {
        if (auto folder = CVTAccountUtility::folder_of_type(*account, type)) {
            shadows.push_back(std::make_shared<CVTFolderShadow>(*folder));
        }
    }
    return shadows;
}

CVTFolderShadowList unroll_folders_type(folder_type type, const std::shared_ptr<CVTAccountShadow>& account,
                                        os::Transaction& transaction) {
    if (account) {
        auto record = transaction.fetch_existing<CVTAccount>(account->account);
        // A request with no account, with one that is no longer stored, or with the unified one
        // falls through to all enabled real accounts. A disabled real account must return here
        // instead, or its request would be answered with other accounts' folders.
        if (record && !is_unified(*record)) {
            if (record->accountState_case() != account_state::enabled) {
                log_warn("unroll_folders_type disabled account");
                return {};
            }
            return folders_of_type({record}, raw_value(type));
        }
    }
    return folders_of_type(enabled_real_accounts(transaction), raw_value(type));
}

CVTFolderShadowList unroll_folders(const CVTFolderShadow& folder, os::Transaction& transaction) {
    auto record = transaction.fetch_existing<CVTFolder>(folder.folder);
    auto account = record ? record->account() : nullptr;
    if (!account) throw CVTError(data_error::missing_folder);
    if (!is_unified(*account)) return {std::make_shared<CVTFolderShadow>(*record)};
    // Without a type there is nothing to match in the other accounts, so the unified folder
    // unrolls to an empty list rather than failing.
    if (!record->folderType_case()) {
        log_warn("unroll_folders missing folder type");
        return {};
    }
    return folders_of_type(unroll_enabled_accounts(account, transaction), record->folderType());
}

std::vector<std::shared_ptr<CVTAccount>> unroll_enabled_accounts(const std::shared_ptr<CVTAccount>& account,
                                                                  os::Transaction& transaction) {
    if (!account) throw CVTError(data_error::missing_account);
    if (is_unified(*account)) return enabled_real_accounts(transaction);
    if (account->accountState_case() == account_state::enabled) return {account};
    log_warn("unroll_enabled_accounts disabled account");
    return {};
}

CVTFolderShadowList CVTUnrollFolderMultipleUtilityOperation::run(os::Transaction& transaction) {
    // The type wins when both a type and a folder are set; folder_type_account matters only on
    // this route.
    if (folder_typez) return unroll_folders_type(*folder_typez, folder_type_account, transaction);
    if (folder) return unroll_folders(*folder, transaction);
    return {};
}

}  // namespace vantor
