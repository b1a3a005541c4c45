/*
 * Fetches the given threads once more and applies their labels to the stored messages. The
 * composite removes repeated ids and feeds the batch result to the store step, which flattens the
 * threads into one message list and compares it with the store.
 */
#include "CVTListSyncThreadRemoveCheckOperations.h"

#include <set>

#include "Core/Operations/CVTComposite.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Sync/ThreadList/CVTListSyncThreadBatchOperation.h"
#include "Sync/ThreadList/CVTListSyncThreadUtility.h"
#include "Sync/ThreadList/PageRecords.h"

namespace vantor {

void CVTListSyncThreadRemoveCheckOperation::execute() {
    // Nothing to check ends the operation before the folder is looked at, so a missing folder is
    // an error only when there are ids.
    if (to_check_thread_ids.empty()) return finish();
    if (!folder_shadow) throw CVTError(data_error::missing_folder);
    std::vector<std::string> ids;
    std::set<std::string> seen;
    for (const auto& id : to_check_thread_ids) {
        if (seen.insert(id).second) ids.push_back(id);
    }
    auto batch = make_op<CVTListSyncThreadBatchOperation>();
    batch->account_shadow = folder_shadow->account_shadow;
    batch->thread_ids = ids;
    batch->format = "minimal";
    // Made before the batch runs, so that read_began is earlier than the request.
    auto store = make_op<CVTListSyncThreadRemoveCheckDataOperation>();
    store->folder_shadow = folder_shadow;
    feed(batch, store, &CVTListSyncThreadRemoveCheckDataOperation::batch);
    run_steps(*this, ChildrenRules::one_level(), last_result{}, batch, store);
}

bool CVTListSyncThreadRemoveCheckDataOperation::run(os::Transaction& transaction) {
    auto folder = page_folder(transaction, folder_shadow);
    auto account = page_account(transaction, folder_shadow);
    if (!gmail_threads) gmail_threads = threads_of_batch(batch);
    std::vector<gmail::Message> messages;
    for (const auto& thread : *gmail_threads) messages.insert(messages.end(), thread.messages.begin(), thread.messages.end());
    // The lists this returns are dropped: messages not stored yet are not downloaded from here.
    CVTListSyncThreadUtility::check_add_update_messages(0, account, folder, messages, transaction, read_began);
    return true;
}

}  // namespace vantor
