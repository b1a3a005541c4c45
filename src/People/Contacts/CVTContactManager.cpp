/*
 * Runs the full replacement of contacts on its own one-at-a-time queue and hands the finished
 * operation's error to the caller's callback.
 */
#include "CVTContactManager.h"

#include "CVTContactImportOperation.h"
#include "Platform/Foundation/SharedObjects.h"

namespace vantor {

CVTContactManager& CVTContactManager::shared() { return shared_object<CVTContactManager>(); }

void CVTContactManager::sync_contacts(std::function<void(const std::optional<CVTError>&)> done) {
    auto op = make_op<CVTContactDeleteImportOperation>();
    op->complete_block = [done = std::move(done)](const CVTBaseOperation::Ptr& finished) {
        // Without a callback the sync still runs.
        if (done) done(finished->error());
    };
    contact_queue.add_operation(op);
}

}  // namespace vantor
