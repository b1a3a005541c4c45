#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "CVTActionGenericOperationProtocol.h"
#include "CVTActionResult.h"
#include "Core/Operations/CVTDataOperation.h"
#include "Store/Enumerations/RecordEnumerations.h"

namespace vantor {

using ActionShadowList = std::vector<std::shared_ptr<CVTActionShadow>>;
using ActionResults = std::vector<CVTActionResult>;

// A run of stored actions: marks their records running, then runs one operation per action, one after another,
// each writing its outcome to its record. A failed or cancelled action never stops the others; the run itself
// fails only when it cannot start (no actions, a kind without an operation).
class CVTActionMultipleRunOperation : public CVTOperation<ActionResults> {
public:
    // Given, or fed from a step before it whose result is a list of action snapshots
    // (feed(step, run, &CVTActionMultipleRunOperation::action_multiple_shadow)).
    std::optional<ActionShadowList> action_multiple_shadow;

    void execute() override;
};

// Sets the run state of the records (and, through groups, of their sub-actions) not marked no-run.
class CVTActionUpdateRunStateDataOperation : public CVTDataOperation<bool> {
public:
    std::optional<ActionShadowList> action_multiple_shadow;
    cvt_action_run_state action_run_state = cvt_action_run_state::created;

    bool run(os::Transaction& transaction) override;
};

// Flattens the actions and runs the operation of each kind in creation order; its result is their results.
class CVTActionMultipleStartRunOperation : public CVTOperation<ActionResults> {
public:
    std::optional<ActionShadowList> action_multiple_shadow;

    void execute() override;
};

// Reloads the snapshot from its record right before the action runs, so that it sees what the actions
// before it in the same run changed.
class CVTActionNeedsUpdateBeforeRunningDataOperation : public CVTDataOperation<bool>,
                                                       public CVTActionGenericOperationProtocol {
public:
    CVTActionNeedsUpdateBeforeRunningDataOperation() { make_independent(*this); }
    bool run(os::Transaction& transaction) override;

protected:
    const CVTBaseOperation& action_operation() const override { return *this; }
};

}  // namespace vantor
