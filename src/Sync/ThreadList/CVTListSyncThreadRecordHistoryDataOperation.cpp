/*
 * Hands the waiting threads to StoredThreads in one transaction and returns its answer, or false
 * before any store access when there are no threads or no folder shadow.
 */
#include "CVTListSyncThreadRecordHistoryDataOperation.h"

#include "Store/Model/CVTAccount.h"
#include "Sync/ThreadList/PageRecords.h"
#include "Sync/ThreadList/StoredThreads.h"

namespace vantor {

bool CVTListSyncThreadRecordHistoryDataOperation::run(os::Transaction& transaction) {
    if (threads.empty() || !folder_shadow) return false;
    auto account = page_account(transaction, folder_shadow);
    return StoredThreads::record_history_after_download(*account, threads, transaction);
}

}  // namespace vantor
