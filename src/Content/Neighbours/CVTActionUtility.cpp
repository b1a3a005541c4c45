/*
 * Selects the actions of a message or thread that may still run, with is_pending as the single
 * test behind both lists.
 */
#include "CVTActionUtility.h"

#include "Store/Enumerations/RecordEnumerations.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"

namespace vantor {

namespace {
// Keeps the order and shares the action objects rather than copying them; the list must not hold
// null pointers.
std::vector<std::shared_ptr<CVTAction>> pending_of(const std::vector<std::shared_ptr<CVTAction>>& actions) {
    std::vector<std::shared_ptr<CVTAction>> out;
    for (auto& a : actions) {
        if (CVTActionUtility::is_pending(*a)) out.push_back(a);
    }
    return out;
}
}  // namespace

bool CVTActionUtility::is_pending(const CVTAction& action) {
    auto state = action.action_run_state();
    // All conditions must hold together. An action with a retry count of 4 still qualifies, one
    // with 5 doesn't.
    return action.action_no_run() != 1 && state != static_cast<std::int16_t>(cvt_action_run_state::done) &&
           state != static_cast<std::int16_t>(cvt_action_run_state::canceled) && action.action_is_retryable() != 0 &&
           action.action_retry() < 5;
}

std::vector<std::shared_ptr<CVTAction>> CVTActionUtility::pending_message_actions(const CVTMessage& message) {
    return pending_of(message.actions());
}

std::vector<std::shared_ptr<CVTAction>> CVTActionUtility::pending_thread_actions(const CVTThread& thread) {
    return pending_of(thread.actions());
}

}  // namespace vantor
