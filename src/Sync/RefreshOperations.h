#pragma once
#include <memory>
#include <optional>

#include "Core/Operations/CVTBaseOperation.h"
#include "Sync/CVTMultipleRefreshInfo.h"
#include "Sync/Counters/CVTFolderInfoConnOperation.h"
#include "Sync/Labels/CVTListMultipleFoldersOperation.h"

namespace vantor {

// Refreshes the folders a request names, one after another, and finishes with the first error. Listing,
// downloading and parsing come with mailbox synchronisation; until then the refresh has nothing to fetch.
class CVTMultiRefreshFolderOperation : public CVTBaseOperation {
public:
    std::optional<CVTMultipleRefreshInfo> multiple_refresh_info;
    void execute() override;
};

}  // namespace vantor
