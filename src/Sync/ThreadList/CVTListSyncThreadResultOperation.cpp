#include "CVTListSyncThreadResultOperation.h"

#include "Core/Operations/CVTComposite.h"
#include "Sync/ThreadList/CVTListSyncThreadRecordHistoryDataOperation.h"
#include "Sync/ThreadList/CVTListSyncThreadRemoveCheckOperations.h"

namespace vantor {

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

}  // namespace vantor
