#pragma once
#include "Core/Operations/CVTBaseOperation.h"

namespace vantor {

// The start-up account steps run whatever became of the step before, and keep their own error.
inline void run_regardless(CVTBaseOperation& op) {
    op.error_interrupt_chain = false;
    op.cancel_interrupt_chain = false;
    op.propagate_error_to_parent = false;
}

}  // namespace vantor
