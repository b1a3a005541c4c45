/*
 * Handles the opening of threads as work on the store: each thread gets a step that marks its
 * messages opened and read, then a step that ranks contacts, and one closing step ends the action.
 * A failing step stops those after it. The Gmail side is handed to the action manager as a
 * separate mark-as-read command. The ranking step can also work from a single message instead of a
 * thread.
 */
#include "CVTActionOpenMessageOperation.h"

#include <algorithm>

#include "Accounts/Manager/CVTAccountManager.h"
#include "Actions/Manager/CVTActionManager.h"
#include "Core/Operations/CVTComposite.h"
#include "Platform/Foundation/MainQueue.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTContact.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Threads/CVTThreadUtility.h"

namespace vantor {

void CVTActionOpenMessageOperation::execute_action(const std::shared_ptr<CVTActionShadow>& shadow) {
    std::vector<CVTBaseOperation::Ptr> steps;
    // Two threads give five steps: open, rank, open, rank and the closing step. An action without
    // threads goes straight to the closing step.
    for (const auto& thread : shadow->thread_shadow) {
        auto open = make_op<CVTInterfaceOpenMessageDataOperation>();
        open->thread = thread;
        auto rank = make_op<CVTContactRankDataOperation>();
        rank->thread_shadow = thread;
        rank->rank_mode = contact_rank::rank_open;
        // If this step is made away from the main thread it has no selected folder, and the folder
        // kept on the action's record is used instead.
        rank->action = shadow->action;
        steps.push_back(open);
        steps.push_back(rank);
    }
    auto complete = make_op<CVTInterfaceOpenMessageCompleteDataOperation>();
    steps.push_back(complete);
    ChildrenRules rules{.stop_on_failure = true, .child_errors = ChildrenRules::errors::kept_by_child};
    // The number of steps varies with the threads, so the result is read from the captured closing
    // step and not by a fixed index.
    run_steps(*this, rules, [complete]() { return complete->typed_result(); }, steps);
}

bool CVTInterfaceOpenMessageDataOperation::run(os::Transaction& transaction) {
    auto record = thread ? transaction.edit<CVTThread>(thread->thread) : nullptr;
    if (!record) throw CVTError(data_error::missing_thread);
    // A thread already read keeps its opened counts and starts no mark-as-read command. False is a
    // normal result here, not a failure, so the ranking still follows.
    if (!CVTThreadUtility::threads_any_unread({record})) return false;
    for (auto& message : CVTThreadUtility::thread_messages(*record)) {
        // The sum is capped as an int before it is narrowed: 32767 + 1 gives 32768, which the cap
        // brings back to 32767 instead of letting it wrap to a negative count.
        message->set_opened(static_cast<std::int16_t>(std::min<int>(message->opened() + 1, INT16_MAX)));
        message->set_unread(0);
    }
    // The label change goes through a command of its own, which the open does not wait for.
    CVTActionArguments arguments;
    arguments.threads = std::vector<std::shared_ptr<CVTThread>>{record};
    arguments.undoable = false;
    CVTActionManager::shared().run_action(cvt_action_type::mark_as_read, std::move(arguments));
    return true;
}

CVTContactRankDataOperation::CVTContactRankDataOperation() {
    // Only the folder's id is kept, and run fetches the folder again in its own transaction.
    if (!main_queue::is_main_thread()) return;
    if (auto folder = CVTAccountManager::shared()->my_selected_folder) selected_folder = folder->object_id();
}

std::vector<std::shared_ptr<CVTContact>> CVTContactRankDataOperation::run(os::Transaction& transaction) {
    std::shared_ptr<CVTMessage> message;
    if (message_shadow) {
        message = transaction.edit<CVTMessage>(message_shadow->message);
    } else if (auto thread = thread_shadow ? transaction.edit<CVTThread>(thread_shadow->thread) : nullptr) {
        std::shared_ptr<CVTFolder> folder;
        // The selection wins over the action's record: once selected_folder is set, the record is
        // not consulted, even if that folder is no longer stored.
        if (selected_folder) {
            folder = transaction.fetch_existing<CVTFolder>(*selected_folder);
        } else if (auto record = action ? transaction.fetch_existing<CVTAction>(*action) : nullptr) {
            folder = record->action_current_folder();
        }
        message = CVTThreadUtility::latest_message(thread, folder);
    }
    if (!message) throw CVTError(data_error::missing_message);
    return CVTContactUtility::rank_message(*message, rank_mode, transaction);
}

}  // namespace vantor
