#include "CVTActionGenericCompleteDataOperation.h"

#include "Actions/Retry/CVTActionRetryRule.h"
#include "Actions/Utility/CVTActionNotice.h"
#include "Actions/Run/CVTActionRunHooks.h"
#include "Core/Singletons/Log.h"
#include "Store/Model/CVTAction.h"

namespace vantor {

namespace {
std::int16_t raw(cvt_action_run_state state) { return static_cast<std::int16_t>(state); }

// Only failed groups are picked again, and only their actions with rounds left run: an action alone that
// fails on Gmail, or one that has had its five rounds, never runs again, unless its kind keeps it.
bool will_be_retried(const CVTAction& action) { return action.parent_action() && action_can_run_again(action); }

bool any_to_run(const CVTAction& group) {
    for (const auto& sub : group.sub_actions()) {
        auto state = sub->action_run_state();
        if (state == raw(cvt_action_run_state::created) || state == raw(cvt_action_run_state::running) ||
            state == raw(cvt_action_run_state::retryng)) {
            return true;
        }
    }
    return false;
}
}  // namespace

CVTActionGenericCompleteDataOperation::CVTActionGenericCompleteDataOperation() { ensure_execution = always_runs(); }

CVTActionResult CVTActionGenericCompleteDataOperation::run(os::Transaction& transaction) {
    auto shadow = find_action_shadow();
    auto previous = previous_op();
    auto owner = parent();

    std::optional<CVTError> failure = previous ? previous->error() : std::nullopt;
    if (!failure && owner) failure = owner->error();
    if (failure) return produce_action_result(shadow, false, std::vector<CVTError>{*failure}, transaction);

    bool cancelled = previous ? previous->is_cancelled() : (owner && owner->is_cancelled());
    if (cancelled) return produce_action_result(shadow, true, std::nullopt, transaction);

    auto action = transaction.edit<CVTAction>(shadow->action);
    // A vanished record is reported by produce_action_result; the kind's store work has nothing to follow.
    if (!action) return produce_action_result(shadow, false, std::nullopt, transaction);
    try {
        complete_action(*action, transaction);
    } catch (const CVTError& error) {
        return produce_action_result(shadow, false, std::vector<CVTError>{error}, transaction);
    }
    return produce_action_result(shadow, false, std::nullopt, transaction);
}

void CVTActionGenericCompleteDataOperation::will_finish(const std::optional<CVTActionResult>& value,
                                                        const std::optional<CVTError>&) {
    if (!value || !value->action_shadow) return;
    if (const auto& stored = CVTActionRunHooks::shared().outcome_stored) stored(*value->action_shadow);
}

void CVTActionGenericCompleteDataOperation::complete_action(CVTAction&, os::Transaction&) {
    throw CVTError(action_error::cannot_execute_none);
}

CVTActionResult CVTActionGenericCompleteDataOperation::produce_action_result(
    const std::shared_ptr<CVTActionShadow>& shadow, bool cancelled, const std::optional<std::vector<CVTError>>& errors,
    os::Transaction& transaction) {
    CVTActionResult result;
    result.action_shadow = shadow;
    auto action = shadow ? transaction.edit<CVTAction>(shadow->action) : nullptr;
    if (!action) {
        vantor::log_error("produce_action_result missing action");
        return result;
    }
    if (cancelled) {
        action->set_action_run_state(raw(cvt_action_run_state::canceled));
        give_up_action(*action);
        return result;
    }
    if (errors) {
        result.errors = errors;
        action->set_action_error(errors->empty() ? std::nullopt
                                                 : std::optional<std::string>(errors->front().localized_description()));
        action->set_action_run_state(raw(cvt_action_run_state::failed));
        bool kept = !action->parent_action() && alone_runs_again_after(*errors) && action_can_run_again(*action);
        if (!will_be_retried(*action) && !kept) give_up_action(*action);
    } else {
        result.success = true;
        // A retry that succeeds must not keep showing the error of the try before.
        action->set_action_error(std::nullopt);
        action->set_action_run_state(raw(cvt_action_run_state::done));
        action->set_action_no_run(1);
        tell_if_given_up(*action);
    }
    // A group fails as soon as one of its actions failed; otherwise it follows its last closed action once
    // none of its actions is still to run: a crash in between must leave it to the reset and the retry.
    for (auto ancestor = action->parent_action(); ancestor; ancestor = ancestor->parent_action()) {
        if (ancestor->action_run_state() != raw(cvt_action_run_state::failed) &&
            (action->action_run_state() == raw(cvt_action_run_state::failed) || !any_to_run(*ancestor))) {
            ancestor->set_action_run_state(action->action_run_state());
        }
        ancestor->set_action_error(action->action_error());
    }
    return result;
}

}  // namespace vantor
