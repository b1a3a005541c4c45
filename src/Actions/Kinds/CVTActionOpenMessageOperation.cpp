#include "CVTActionOpenMessageOperation.h"

#include <algorithm>

#include "Actions/Manager/CVTActionManager.h"
#include "Core/Operations/CVTComposite.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Threads/CVTThreadUtility.h"

namespace vantor {

void CVTActionOpenMessageOperation::execute_action(const std::shared_ptr<CVTActionShadow>& shadow) {
    std::vector<CVTBaseOperation::Ptr> steps;
    for (const auto& thread : shadow->thread_shadow) {
        auto open = make_op<CVTInterfaceOpenMessageDataOperation>();
        open->thread = thread;
        auto rank = make_op<CVTContactRankDataOperation>();
        rank->thread_shadow = thread;
        steps.push_back(open);
        steps.push_back(rank);
    }
    auto complete = make_op<CVTInterfaceOpenMessageCompleteDataOperation>();
    steps.push_back(complete);
    ChildrenRules rules{.stop_on_failure = true, .child_errors = ChildrenRules::errors::kept_by_child};
    run_steps(*this, rules, [complete]() { return complete->typed_result(); }, steps);
}

bool CVTInterfaceOpenMessageDataOperation::run(os::Transaction& transaction) {
    auto record = thread ? transaction.edit<CVTThread>(thread->thread) : nullptr;
    if (!record) throw CVTError(data_error::missing_thread);
    if (!CVTThreadUtility::threads_any_unread({record})) return false;
    for (auto& message : CVTThreadUtility::thread_messages(*record)) {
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

bool CVTContactRankDataOperation::run(os::Transaction& transaction) {
    if (message_shadow) {
        auto message = transaction.edit<CVTMessage>(message_shadow->message);
        if (!message) return false;
        // A failure rolls back what the ranking wrote; the send it follows keeps the error from its outcome.
        return CVTContactUtility::rank_message(*message, rank_mode, transaction).has_value();
    }
    auto record = thread_shadow ? transaction.edit<CVTThread>(thread_shadow->thread) : nullptr;
    if (!record) throw CVTError(data_error::missing_thread);
    auto messages = CVTThreadUtility::sorted_thread_messages(*record, false);
    if (messages.empty()) throw CVTError(data_error::missing_message);
    return CVTContactUtility::rank_message(*messages.front(), rank_mode, transaction).has_value();
}

}  // namespace vantor
