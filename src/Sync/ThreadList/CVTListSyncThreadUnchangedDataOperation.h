#pragma once
#include <memory>
#include <optional>

#include "Core/Operations/CVTDataOperation.h"
#include "Platform/Google/Resources/GmailPages.h"
#include "Store/Shadows/CVTFolderShadow.h"
#include "Sync/ThreadList/CVTListSyncThreadSelection.h"

namespace vantor {

// Reads the stored copies of the listed threads whose history id has not moved since they were stored.
class CVTListSyncThreadUnchangedDataOperation : public CVTDataOperation<CVTListSyncThreadSelection> {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    std::optional<gmail::ThreadPage> listing;  // fed by the listing
    bool reuse_unchanged_threads = true;

    CVTListSyncThreadSelection run(os::Transaction& transaction) override;
};

}  // namespace vantor
