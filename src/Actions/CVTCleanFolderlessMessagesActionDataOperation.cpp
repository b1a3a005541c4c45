/*
 * Deletes old leftovers in one transaction: threads that are in no folder, then actions whose
 * parent flag is 0, both last updated at least 24 hours ago.
 */
#include "CVTCleanFolderlessMessagesActionDataOperation.h"

#include <chrono>

#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTThread.h"

namespace vantor {

bool CVTCleanFolderlessMessagesActionDataOperation::run(os::Transaction& transaction) {
    const os::Date day_ago = std::chrono::system_clock::now() - std::chrono::seconds(86400);
    os::FetchRequest threads(CVTThread::entity_name);
    // The limit holds for each fetch separately, so a limit of 100 can remove up to 200 records in
    // one run.
    threads.where(CVTThread::k_folders.count() == 0 && CVTThread::k_updateDate <= day_ago).limited_to(limit);
    for (auto& thread : transaction.fetch(threads)) transaction.remove(thread);

    os::FetchRequest actions(CVTAction::entity_name);
    actions.where(CVTAction::k_action_has_parent == 0 && CVTAction::k_updateDate <= day_ago)
        .limited_to(limit);
    for (auto& action : transaction.fetch(actions)) transaction.remove(action);
    return true;
}

}  // namespace vantor
