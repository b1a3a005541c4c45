#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "Core/Operations/CVTBaseOperation.h"
#include "Store/Shadows/CVTFolderShadow.h"

namespace vantor {

// Refreshes one real account's folder counters from Gmail (users.labels.get), then the unified folder of its
// type. The local All Mail folder has no Gmail label: the mailbox's profile gives its totals instead.
class CVTSingleFolderInfoConnOperation : public CVTBaseOperation {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;

    void execute() override;
};

// Refreshes the counters of the folders given (or fed by the unrolling step), one after another; a
// failing folder stops the ones after it.
class CVTMultipleFolderInfoConnOperation : public CVTBaseOperation {
public:
    std::optional<std::vector<std::shared_ptr<CVTFolderShadow>>> folders_shadow;

    void execute() override;
};

// Refreshes the Gmail counters of a folder; a unified folder stands for the folders of its type of every
// enabled account, and its sums are recomputed after each of them.
class CVTFolderInfoConnOperation : public CVTBaseOperation {
public:
    std::shared_ptr<CVTFolderShadow> folder;

    void execute() override;
};

}  // namespace vantor
