/*
 * Holds the retry limit check and the closing of an action that will not run again. The check
 * reads the action's own count and the count of its topmost ancestor.
 */
#include "CVTActionRetryRule.h"

#include "Actions/Utility/CVTActionNotice.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Threads/CVTSortThreadUtility.h"

namespace vantor {

std::int16_t action_root_retry(const CVTAction& action) {
    auto up = action.parent_action();
    if (!up) return action.action_retry();
    while (auto higher = up->parent_action()) up = higher;
    return up->action_retry();
}

// Both counts must be below 5: an action at 2 under a root at 5 is refused, and so is one at 5
// under a root at 3.
bool action_can_run_again(const CVTAction& action) {
    return action.action_is_retryable() == 1 && action.action_retry() < kActionMaxRetries &&
           action_root_retry(action) < kActionMaxRetries;
}

void give_up_action(CVTAction& action) {
    action.set_action_no_run(1);
    tell_if_given_up(action);
    for (const auto& thread : action.action_threads()) CVTSortThreadUtility::apply_pending_actions(*thread);
    for (const auto& message : action.action_messages()) {
        if (auto thread = message->thread()) CVTSortThreadUtility::apply_pending_actions(*thread);
    }
}

}  // namespace vantor
