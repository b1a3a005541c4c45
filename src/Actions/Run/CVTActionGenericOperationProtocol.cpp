/*
 * Finds the snapshot by climbing from an operation through its parents, stopping with an error at
 * the first parent that is not an action operation.
 */
#include "CVTActionGenericOperationProtocol.h"

namespace vantor {

std::shared_ptr<CVTActionShadow> CVTActionGenericOperationProtocol::find_action_shadow() const {
    if (action_shadow) return action_shadow;
    const CVTBaseOperation& operation = action_operation();
    if (auto enclosing = std::dynamic_pointer_cast<CVTActionGenericOperationProtocol>(operation.parent())) {
        return enclosing->find_action_shadow();
    }
    throw CVTError(action_error::missing_action);
}

}  // namespace vantor
