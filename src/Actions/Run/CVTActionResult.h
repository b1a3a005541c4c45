#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "Core/Errors/CVTError.h"
#include "Store/Shadows/CVTActionShadow.h"

namespace vantor {

// The outcome of one action as its closing step wrote it on the record.
struct CVTActionResult {
    bool success = false;
    std::optional<std::vector<CVTError>> errors;
    std::shared_ptr<CVTActionShadow> action_shadow;
};

}  // namespace vantor
