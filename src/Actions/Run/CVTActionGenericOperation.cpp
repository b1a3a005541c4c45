#include "CVTActionGenericOperation.h"

namespace vantor {

void CVTActionGenericOperation::execute() {
    auto shadow = find_action_shadow();
    // Weak: the snapshot outlives the run in the action lists and must not keep the operation tree alive.
    shadow->related_operation = shared_self();
    execute_action(shadow);
}

void CVTActionGenericOperation::execute_action(const std::shared_ptr<CVTActionShadow>&) {
    throw CVTError(action_error::cannot_execute_none);
}

}  // namespace vantor
