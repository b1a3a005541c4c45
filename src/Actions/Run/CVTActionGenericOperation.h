#pragma once
#include <memory>

#include "CVTActionGenericOperationProtocol.h"
#include "CVTActionResult.h"

namespace vantor {

// The base of every operation that runs one stored action. It finds the action snapshot, marks itself as the
// snapshot's running operation and hands the snapshot to execute_action, where a subclass builds its steps
// and chains them on the sub-queue. Whatever execute_action throws is the operation's error.
class CVTActionGenericOperation : public CVTOperation<CVTActionResult>, public CVTActionGenericOperationProtocol {
public:
    // A failed or cancelled action neither stops the actions after it nor becomes the error of the run.
    CVTActionGenericOperation() { make_independent(*this); }
    void execute() override;

    // The work of the action's kind. The base has none: cannot_execute_none of action_error.
    virtual void execute_action(const std::shared_ptr<CVTActionShadow>& shadow);

protected:
    const CVTBaseOperation& action_operation() const override { return *this; }
};

}  // namespace vantor
