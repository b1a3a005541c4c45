/*
 * Removes action records through the caller's transaction, either all of them or one that is
 * fetched again first, and returns true when done.
 */
#include "CVTActionDeleteDataOperations.h"

#include "Core/Errors/CVTError.h"

namespace vantor {

bool CVTCleanAllActionsDataOperation::run(os::Transaction& transaction) {
    transaction.remove_all<CVTAction>();
    return true;
}

bool CVTDeleteActionsDataOperation::run(os::Transaction& transaction) {
    auto record = action ? transaction.fetch_existing<CVTAction>(action) : nullptr;
    if (!record) throw CVTError(action_error::missing_action);
    transaction.remove(record);
    return true;
}

}  // namespace vantor
