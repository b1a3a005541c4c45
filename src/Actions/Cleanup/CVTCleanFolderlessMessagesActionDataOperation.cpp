/*
 * Clears leftovers in two passes of one transaction: threads in no folder first, then action
 * records without a parent. Each pass has its own query and applies the limit separately, so a
 * backlog drains over several runs: with a limit of 100, 250 such threads take three.
 */
#include "CVTCleanFolderlessMessagesActionDataOperation.h"

#include <chrono>

#include "Content/Parsing/CVTMessageUtility.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTThread.h"
#include "Store/Threads/CVTThreadUtility.h"

namespace vantor {

namespace {
os::Date day_ago() { return std::chrono::system_clock::now() - std::chrono::seconds(86400); }
}  // namespace

bool CVTCleanFolderlessMessagesActionDataOperation::run(os::Transaction& transaction) {
    auto threads = os::fetch_of<CVTThread>()
                       .where(CVTThread::k_folders.count() == 0 && CVTThread::k_updateDate <= day_ago())
                       .order_by(CVTThread::k_updateDate, false)
                       .limited_to(limit);
    for (auto& thread : transaction.fetch_all<CVTThread>(threads)) {
        // The list is read before the deletes, so it is empty below only for a thread that had no
        // messages to begin with. No last message can take that thread along, so it is removed
        // directly.
        auto messages = CVTThreadUtility::thread_messages(*thread);
        // Each message goes for good with what only it used (addresses, identifiers, files); the last one
        // takes the thread with it.
        for (auto& message : messages) CVTMessageUtility::delete_message(message, false, transaction);
        if (messages.empty()) transaction.remove(thread);
    }

    auto actions = os::fetch_of<CVTAction>()
                       .where(CVTAction::k_action_has_parent == 0 && CVTAction::k_updateDate <= day_ago())
                       .order_by(CVTAction::k_updateDate, false)
                       .limited_to(limit);
    for (auto& action : transaction.fetch_all<CVTAction>(actions)) transaction.remove(action);
    return true;
}

}  // namespace vantor
