/*
 * Registers a factory in the cycle hooks; installing runs no cleaning, and each call of the
 * factory makes a new operation with the given limit.
 */
#include "ActionsInstall.h"

#include "Cleanup/CVTCleanFolderlessMessagesActionDataOperation.h"
#include "Sync/Cycle/CVTAppCycleManager.h"

namespace vantor::actions {

void install(Services& services) {
    services.hooks<CycleHooks>().make_clean_messages_operation = [](int limit) -> CVTBaseOperation::Ptr {
        auto op = std::make_shared<CVTCleanFolderlessMessagesActionDataOperation>();
        op->limit = limit;
        return op;
    };
}

}  // namespace vantor::actions
