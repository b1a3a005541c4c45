#pragma once
#include <memory>

#include "Core/Operations/CVTBaseOperation.h"
#include "Store/Shadows/CVTActionShadow.h"

namespace vantor {

// What the operations that work on one stored action share: the action snapshot, given to the outermost
// operation only and found by every step inside it.
class CVTActionGenericOperationProtocol {
public:
    virtual ~CVTActionGenericOperationProtocol() = default;

    // Given, or fed by a step before that hands on an action snapshot.
    std::shared_ptr<CVTActionShadow> action_shadow;

    // The own snapshot; else the enclosing action operation's. Throws missing_action of action_error when
    // there is none.
    std::shared_ptr<CVTActionShadow> find_action_shadow() const;

protected:
    // The operation this is part of, for its parent.
    virtual const CVTBaseOperation& action_operation() const = 0;
};

}  // namespace vantor
