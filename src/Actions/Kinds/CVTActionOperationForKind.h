#pragma once
#include <memory>
#include <string>

#include "Actions/Run/CVTActionGenericOperation.h"
#include "Actions/Vocabulary/CVTActionType.h"

namespace vantor {

// The operation that runs a stored action of the kind (its raw text). Throws cannot_execute_none for none and
// the compose kinds, cannot_execute_unmapped (logged with the case name) for a kind no operation runs, and
// cannot_execute_action_operation_mismatch for a text that names no kind.
std::shared_ptr<CVTActionGenericOperation> operation_for_kind(const std::string& raw_kind);

// Whether an operation runs stored actions of the kind.
bool operation_available(cvt_action_type kind);

}  // namespace vantor
