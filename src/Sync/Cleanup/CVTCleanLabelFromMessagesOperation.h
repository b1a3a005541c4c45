#pragma once
#include <memory>
#include <optional>

#include "Core/Operations/CVTBaseOperation.h"
#include "Platform/ObjectStore/Context.h"
#include "Sync/Cleanup/CleanLabelPasses.h"

namespace vantor {

// Keeps the owner of a clean-up operation alive while it runs; nothing is called on it.
class CVTCleanLabelFromMessagesOperationProtocol {
public:
    virtual ~CVTCleanLabelFromMessagesOperationProtocol() = default;
};

// Removes the folder's label from every message that carries it, or deletes those messages (delete_), on
// Gmail and in the store; a unified folder stands for its type's folder of every enabled account. No
// result; a failed pass is the operation's error.
class CVTCleanLabelFromMessagesOperation : public CVTBaseOperation,
                                           public CVTCleanLabelFromMessagesMutlipleConnOperationProtocol {
public:
    std::optional<os::ObjectID> folder;
    std::shared_ptr<CVTCleanLabelFromMessagesOperationProtocol> clean_label_delegatex;
    bool delete_ = false;
    int max_passes = default_max_clean_passes;

    void execute() override;
};

// The two steps every clean-up runs: unroll the folder, then clean what it unrolled to.
std::vector<CVTBaseOperation::Ptr> clean_label_steps(
    std::optional<os::ObjectID> folder, bool delete_messages, int max_passes,
    std::shared_ptr<CVTCleanLabelFromMessagesMutlipleConnOperationProtocol> owner);

}  // namespace vantor
