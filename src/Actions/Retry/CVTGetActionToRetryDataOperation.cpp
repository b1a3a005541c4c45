#include "CVTGetActionToRetryDataOperation.h"

#include "CVTActionRetryRule.h"

#include <algorithm>
#include "Store/Enumerations/RecordEnumerations.h"
#include "Store/Model/CVTAction.h"

namespace vantor {

namespace {
using state = cvt_action_run_state;

bool failed_leaf(const CVTAction& action) {
    return action.action_no_run() != 1 && action.action_run_state() == static_cast<std::int16_t>(state::failed);
}

// Gives up the failed actions under it (or itself) that have spent their rounds.
void give_up_spent(CVTAction& action) {
    auto subs = action.sub_actions();
    if (subs.empty()) {
        if (failed_leaf(action) && !action_can_run_again(action)) give_up_action(action);
        return;
    }
    for (const auto& sub : subs) give_up_spent(*sub);
}

// Whether the action, or an action under it, runs again in this round.
bool runnable(const CVTAction& action) {
    auto subs = action.sub_actions();
    if (subs.empty()) return failed_leaf(action) && action_can_run_again(action);
    return std::ranges::any_of(subs, [](const auto& sub) { return runnable(*sub); });
}

// The round's marks: the group, the groups under it and each action that runs again count one more round;
// what does not run keeps its state.
void mark_retrying(CVTAction& action) {
    // What reruns is decided before the group's count moves: the last round's actions still run in it.
    std::vector<std::shared_ptr<CVTAction>> rerun;
    for (const auto& sub : action.sub_actions()) {
        if (runnable(*sub)) rerun.push_back(sub);
    }
    for (const auto& sub : rerun) mark_retrying(*sub);
    action.set_action_run_state(static_cast<std::int16_t>(state::retryng));
    action.set_action_retry(static_cast<std::int16_t>(action.action_retry() + 1));
}
}  // namespace

std::vector<std::shared_ptr<CVTActionShadow>> CVTGetActionToRetryDataOperation::run(os::Transaction& transaction) {
    auto request = os::fetch_of<CVTAction>()
                       .where(CVTAction::k_action_has_parent == 0 &&
                              CVTAction::k_action_run_state == state::failed &&
                              CVTAction::k_action_retry < kActionMaxRetries && CVTAction::k_action_no_run != 1)
                       .order_by(CVTAction::k_updateDate, false)
                       .limited_to(limit);
    std::vector<std::shared_ptr<CVTActionShadow>> picked;
    for (auto& action : transaction.fetch_all<CVTAction>(request)) {
        give_up_spent(*action);
        if (!runnable(*action)) {
            action->set_action_no_run(1);  // nothing of it runs again: later rounds need not look at it
            continue;
        }
        mark_retrying(*action);
        picked.push_back(std::make_shared<CVTActionShadow>(*action));
    }
    return picked;
}

}  // namespace vantor
