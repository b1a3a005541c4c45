#pragma once
#include <memory>

#include "Core/Operations/CVTDataOperation.h"
#include "Store/Model/CVTAction.h"

namespace vantor {

// Deletes every stored action record, whatever its state; sub-actions go with their parents.
class CVTCleanAllActionsDataOperation : public CVTDataOperation<bool> {
public:
    bool run(os::Transaction& transaction) override;
};

// Deletes one stored action record (with its sub-actions); fails with missing_action when none is given or
// the record is already gone.
class CVTDeleteActionsDataOperation : public CVTDataOperation<bool> {
public:
    std::shared_ptr<CVTAction> action;
    bool run(os::Transaction& transaction) override;
};

}  // namespace vantor
