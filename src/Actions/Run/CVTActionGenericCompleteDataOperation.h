#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "CVTActionGenericOperationProtocol.h"
#include "CVTActionResult.h"
#include "Core/Operations/CVTDataOperation.h"

namespace vantor {

class CVTAction;

// The store step that closes an action's chain: it turns the outcome of the steps before it into the action
// record's run state and error text, and, when they succeeded, makes the kind's own store changes
// (complete_action). It finishes with the action result, not with the action's error.
class CVTActionGenericCompleteDataOperation : public CVTDataOperation<CVTActionResult>,
                                              public CVTActionGenericOperationProtocol {
public:
    // It runs also after a failed or cancelled step before it, whenever always_runs says so.
    CVTActionGenericCompleteDataOperation();
    CVTActionResult run(os::Transaction& transaction) override;
    // Whether the step runs whatever happened before it; the base always does.
    virtual bool always_runs() const { return true; }

    // The store changes after a successful action. The base has none: cannot_execute_none of action_error.
    virtual void complete_action(CVTAction& action, os::Transaction& transaction);
    // Whether an action alone, failed with these errors, keeps its retry rounds. The base: never.
    virtual bool alone_runs_again_after(const std::vector<CVTError>&) const { return false; }

    // Writes the outcome on the stored action and its parent actions: cancelled, failed with the errors given
    // (a list, possibly empty), or done when no list is given.
    virtual CVTActionResult produce_action_result(const std::shared_ptr<CVTActionShadow>& shadow, bool cancelled,
                                                  const std::optional<std::vector<CVTError>>& errors,
                                                  os::Transaction& transaction);

protected:
    const CVTBaseOperation& action_operation() const override { return *this; }
    // After the commit: the outcome is on the record.
    void will_finish(const std::optional<CVTActionResult>& value, const std::optional<CVTError>& error) override;
};

}  // namespace vantor
