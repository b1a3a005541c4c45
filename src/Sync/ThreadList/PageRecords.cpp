/*
 * Gives the store steps of a page their common inputs: the folder and account as editable records
 * of the current transaction, and the threads out of a batch result. A missing record ends the
 * step with an exception, while failures within a batch are only logged and the successful threads
 * are still returned.
 */
#include "PageRecords.h"

#include "Accounts/Google/CVTGmailUtility.h"
#include "Core/Singletons/Log.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Sync/Support/SuccessesOfType.h"

namespace vantor {

std::shared_ptr<CVTFolder> page_folder(os::Transaction& transaction, const std::shared_ptr<CVTFolderShadow>& shadow) {
    auto folder = shadow ? transaction.edit<CVTFolder>(shadow->folder) : nullptr;
    if (!folder) throw CVTError(data_error::missing_folder);
    return folder;
}

std::shared_ptr<CVTAccount> page_account(os::Transaction& transaction, const std::shared_ptr<CVTFolderShadow>& shadow) {
    // The shadow is read without a null test here, so call page_folder first: it throws on a null
    // shadow.
    auto account = shadow->account_shadow ? transaction.edit<CVTAccount>(shadow->account_shadow->account) : nullptr;
    if (!account) throw CVTError(data_error::missing_account);
    return account;
}

std::vector<gmail::Thread> threads_of_batch(const std::optional<BatchResult>& batch) {
    if (!batch) return {};
    if (!CVTGmailUtility::collect_batch_errors({*batch}, 0, true).empty()) {
        log_warn("CVTListSyncThreadDataOperation batch error");
    }
    return successes_of_type<gmail::Thread>({*batch});
}

}  // namespace vantor
