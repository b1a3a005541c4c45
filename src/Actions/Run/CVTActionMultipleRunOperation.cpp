/*
 * Runs a list of action snapshots in two chained steps. The first marks the stored records as
 * running in a transaction; the second flattens the groups and chains one operation per action,
 * with a snapshot reload ahead of those that ask for it. Actions that follow a send in its group
 * are tied to that send's operation, so that cancelling it cancels them too.
 */
#include "CVTActionMultipleRunOperation.h"

#include <algorithm>
#include <map>

#include "Actions/Kinds/CVTActionOperationForKind.h"
#include "Actions/Utility/CVTActionUtility.h"
#include "Core/Operations/CVTComposite.h"
#include "Core/Singletons/Log.h"
#include "Store/Model/CVTAction.h"

namespace vantor {

namespace {
// The list given, or fed from the step before (feed): without one there is nothing to run.
const ActionShadowList& input_of(const std::optional<ActionShadowList>& own) {
    if (!own) throw CVTError(action_error::missing_action);
    return *own;
}

// The actions of groups led by a send (a send and archive), each with its send: what follows the send is done
// for the message that goes, so a cancelled send stops it. The send's closing step records them as cancelled.
using AfterSend = std::map<const CVTActionShadow*, const CVTActionShadow*>;
// Sorts a copy of the sub actions, so the snapshot's own list keeps its order. The lowest row
// leads: with a send at row 7 and an archive at row 8, the archive is mapped to the send. The
// outer group is mapped before its nested groups and emplace keeps the first entry, so an action
// already tied to an outer send stays tied to it.
void collect_after_send(const ActionShadowList& shadows, AfterSend& out) {
    for (const auto& shadow : shadows) {
        if (!shadow || shadow->act_group == 0) continue;
        auto subs = shadow->actions_sub_shadow;
        std::erase(subs, nullptr);
        std::ranges::stable_sort(subs, {}, [](const auto& sub) { return sub->action.row; });
        if (!subs.empty() && subs.front()->act_type == raw_value(cvt_action_type::send_draft)) {
            for (const auto& follower : CVTActionUtility::flatten({subs.begin() + 1, subs.end()})) {
                out.emplace(follower.get(), subs.front().get());
            }
        }
        collect_after_send(subs, out);
    }
}

void set_run_state(const std::vector<std::shared_ptr<CVTAction>>& records, cvt_action_run_state state) {
    for (const auto& record : records) {
        // Skipping a record also skips everything under it, so a closed group's sub actions keep
        // their states.
        if (record->action_no_run() == 1) continue;
        record->set_action_run_state(static_cast<std::int16_t>(state));
        set_run_state(record->sub_actions(), state);
    }
}
}  // namespace

void CVTActionMultipleRunOperation::execute() {
    const auto& shadows = input_of(action_multiple_shadow);
    // An empty list ends here, before any step is made; a list that was never given throws
    // instead.
    if (shadows.empty()) return finish();
    auto mark = make_op<CVTActionUpdateRunStateDataOperation>();
    mark->action_multiple_shadow = shadows;
    mark->action_run_state = cvt_action_run_state::running;
    auto start = make_op<CVTActionMultipleStartRunOperation>();
    start->action_multiple_shadow = shadows;
    run_steps(*this, ChildrenRules{}, last_result{}, mark, start);
}

bool CVTActionUpdateRunStateDataOperation::run(os::Transaction& transaction) {
    if (!action_multiple_shadow) throw CVTError(action_error::missing_action);
    std::vector<std::shared_ptr<CVTAction>> records;
    for (const auto& shadow : *action_multiple_shadow) {
        auto record = shadow ? transaction.edit<CVTAction>(shadow->action) : nullptr;
        // A null entry or a vanished record is logged and passed over, and the remaining records
        // are still marked.
        if (!record) {
            vantor::log_error("run state missing action");
            continue;
        }
        records.push_back(record);
    }
    set_run_state(records, action_run_state);
    return true;
}

void CVTActionMultipleStartRunOperation::execute() {
    const auto& given = input_of(action_multiple_shadow);
    auto flat = CVTActionUtility::flatten(given);
    AfterSend after_send;
    collect_after_send(given, after_send);
    // Keyed by snapshot address, so a send is found only through the same snapshot object that was
    // flattened.
    std::map<const CVTActionShadow*, std::weak_ptr<CVTBaseOperation>> operations;
    // Every kind is checked before anything runs: a kind without an operation fails the whole start.
    std::vector<CVTBaseOperation::Ptr> steps;
    std::vector<std::shared_ptr<CVTActionGenericOperation>> actions;
    for (const auto& shadow : flat) {
        auto action = operation_for_kind(shadow->act_type);
        operations[shadow.get()] = action;
        // The reload goes into the chain just before its own action: for A and a flagged B the
        // steps are A, reload of B, B.
        if (shadow->act_needs_update_before_running == 1) {
            auto reload = make_op<CVTActionNeedsUpdateBeforeRunningDataOperation>();
            reload->action_shadow = shadow;
            steps.push_back(reload);
        }
        if (auto lead = after_send.find(shadow.get()); lead != after_send.end()) {
            // The send has to come earlier in the flat list, since a missing entry gives an empty
            // pointer and the follower would not be cancelled. The weak pointer keeps this block
            // from prolonging the send's life. Only cancellation is checked here, not failure.
            action->input_block = [send = operations[lead->second]](const CVTBaseOperation::Ptr& op) {
                auto running = send.lock();
                if (running && running->is_cancelled()) op->cancel();
            };
        }
        action->action_shadow = shadow;
        steps.push_back(action);
        actions.push_back(action);
    }
    // Results are gathered from the action operations alone, so reload steps add no entry to them.
    run_steps(*this, ChildrenRules::independent(),
              [actions]() -> std::optional<ActionResults> { return typed_results(actions); }, steps);
}

bool CVTActionNeedsUpdateBeforeRunningDataOperation::run(os::Transaction& transaction) {
    auto shadow = find_action_shadow();
    auto record = transaction.fetch_existing<CVTAction>(shadow->action);
    if (!record) {
        vantor::log_error("CVTActionNeedsUpdateInteractOperation missing action");
        return false;
    }
    // Refreshes the snapshot in place: the action's operation holds the same object and so sees
    // the new values. When the record is gone, the snapshot stays as it was.
    shadow->load_action(*record);
    return true;
}

}  // namespace vantor
