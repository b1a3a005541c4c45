#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "Core/Operations/CVTDataOperation.h"

namespace vantor {

class CVTAccount;

// Numbers the real accounts 0, 1, 2 ... : the given ones in the given order (those gone drop out), or every
// account that is neither the unified one nor an alias in its current order. More than 32768 accounts cannot
// be numbered in 16 bits and are refused with invalid_input.
class CVTReorderAccountDataOperation : public CVTDataOperation<bool> {
public:
    std::optional<std::vector<std::shared_ptr<CVTAccount>>> accounts;
    bool run(os::Transaction& transaction) override;
};

}  // namespace vantor
