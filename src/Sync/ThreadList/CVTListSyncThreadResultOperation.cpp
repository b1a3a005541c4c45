#include "CVTListSyncThreadOperation.h"

#include <set>

#include "Core/Operations/CVTComposite.h"
#include "Store/Model/CVTAccount.h"
#include "Sync/ThreadList/CVTListSyncThreadUtility.h"
#include "Sync/ThreadList/PageRecords.h"
#include "Sync/ThreadList/StoredThreads.h"

namespace vantor {

// --- the page's result step ---

void CVTListSyncThreadResultOperation::execute() {
    auto add = make_op<CVTListSyncThreadAddMessagesOperation>();
    add->folder_shadow = folder_shadow;
    add->gmail_messages = list_sync_info ? list_sync_info->to_add : GmailMessageList{};
    add->messages_bunch = 10;

    auto record = make_op<CVTListSyncThreadRecordHistoryDataOperation>();
    record->folder_shadow = folder_shadow;
    if (list_sync_info) record->threads = list_sync_info->threads_awaiting_messages;

    auto check = make_op<CVTListSyncThreadRemoveCheckOperation>();
    check->folder_shadow = folder_shadow;
    if (list_sync_info) check->to_check_thread_ids = list_sync_info->to_check_thread_ids;
    // The re-check runs whatever happened to the download; the steps' failures stay here, and the page
    // answers with the download's outcome, or with the threads Gmail failed to give when the download went well.
    make_independent(*check);
    std::weak_ptr<CVTListSyncThreadResultOperation> weak =
        std::static_pointer_cast<CVTListSyncThreadResultOperation>(shared_self());
    auto unfetched = list_sync_info ? list_sync_info->unfetched : std::nullopt;
    run_children_then({add, record, check}, {.child_errors = ChildrenRules::errors::kept_by_child},
                      [weak, add, unfetched](const std::vector<Ptr>&) {
                          auto self = weak.lock();
                          if (!self) return;
                          if (self->is_cancelled()) return self->finish();
                          auto error = add->error();
                          self->finish(add->typed_result(), error ? error : unfetched);
                      });
}

bool CVTListSyncThreadRecordHistoryDataOperation::run(os::Transaction& transaction) {
    if (threads.empty() || !folder_shadow) return false;
    auto account = page_account(transaction, folder_shadow);
    return StoredThreads::record_history_after_download(*account, threads, transaction);
}

// --- the re-check of threads that lost a message ---

void CVTListSyncThreadRemoveCheckOperation::execute() {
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
    CVTListSyncThreadUtility::check_add_update_messages(0, account, folder, messages, transaction);
    return true;
}

}  // namespace vantor
