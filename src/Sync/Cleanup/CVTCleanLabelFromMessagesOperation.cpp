/*
 * Builds the two-step clean-up, in which the folders found by unrolling feed the cleaning step,
 * and runs it as the operation's children.
 */
#include "CVTCleanLabelFromMessagesOperation.h"

#include "Sync/Unroll/CVTUnrollFolderUtilityOperation.h"

namespace vantor {

std::vector<CVTBaseOperation::Ptr> clean_label_steps(
    std::optional<os::ObjectID> folder, bool delete_messages, int max_passes,
    std::shared_ptr<CVTCleanLabelFromMessagesMutlipleConnOperationProtocol> owner) {
    auto unroll = make_op<CVTUnrollFolderUtilityOperation>();
    unroll->folder = std::move(folder);
    auto clean = make_op<CVTCleanLabelFromMessagesMutlipleConnOperation>();
    clean->delete_ = delete_messages;
    clean->max_passes = max_passes;
    clean->clean_label_delegatex = std::move(owner);
    feed(unroll, clean, &CVTCleanLabelFromMessagesMutlipleConnOperation::folders);
    return {unroll, clean};
}

void CVTCleanLabelFromMessagesOperation::execute() {
    // The cast goes sideways from the operation base to the owner interface, which this class also
    // implements. The cleaning step then holds a shared_ptr to this operation.
    auto self = std::dynamic_pointer_cast<CVTCleanLabelFromMessagesMutlipleConnOperationProtocol>(shared_self());
    run_children(clean_label_steps(folder, delete_, max_passes, self), ChildrenRules::one_level());
}

}  // namespace vantor
