#pragma once
#include <optional>
#include <vector>

#include "Actions/Run/CVTActionGenericCompleteDataOperation.h"

namespace vantor {

// The first error among the steps before this one in its chain, nearest first.
inline std::optional<CVTError> failure_before(const CVTBaseOperation& step) {
    for (const auto& previous : step.previous_ops()) {
        if (auto error = previous->error()) return error;
    }
    return std::nullopt;
}

// The run of a closing step that may follow several steps: once one fails the ones after it finish cancelled,
// and the action must be recorded as failed with that error, not as cancelled.
inline CVTActionResult close_after_chain(CVTActionGenericCompleteDataOperation& step, os::Transaction& transaction) {
    if (auto failure = failure_before(step)) {
        return step.produce_action_result(step.find_action_shadow(), false, std::vector<CVTError>{*failure}, transaction);
    }
    return step.CVTActionGenericCompleteDataOperation::run(transaction);
}

}  // namespace vantor
