/*
 * Fetches the named folder and checks it and then its account before use, so an unset id and a
 * failed fetch end in the same error. The unified case shares folders_of_type with the multiple
 * operation.
 */
#include "CVTUnrollFolderUtilityOperation.h"

#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Sync/Support/EnabledAccounts.h"

namespace vantor {

CVTFolderShadowList CVTUnrollFolderUtilityOperation::run(os::Transaction& transaction) {
    auto record = folder ? transaction.fetch_existing<CVTFolder>(*folder) : nullptr;
    if (!record) throw CVTError(data_error::missing_folder);
    auto account = record->account();
    if (!account) throw CVTError(data_error::missing_account);
    if (!is_unified(*account)) return {std::make_shared<CVTFolderShadow>(*record)};
    return folders_of_type(enabled_real_accounts(transaction), record->folderType());
}

}  // namespace vantor
