#pragma once
#include <optional>

#include "Core/Operations/CVTBaseOperation.h"

namespace vantor {

// The first error among the steps before this one in its chain, nearest first. A closing step reads it: once a
// step fails the ones after it finish cancelled, and the closing step must record the failure, not a cancel.
inline std::optional<CVTError> failure_before(const CVTBaseOperation& step) {
    for (const auto& previous : step.previous_ops()) {
        if (auto error = previous->error()) return error;
    }
    return std::nullopt;
}

}  // namespace vantor
