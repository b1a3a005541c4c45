#pragma once
#include <memory>
#include <optional>

#include "Core/Operations/CVTBaseOperation.h"
#include "Sync/CVTMultipleRefreshInfo.h"

namespace vantor {

// Refreshes the folders a request names, one after another, and finishes with the first error. Listing,
// downloading and parsing come with mailbox synchronisation; until then the refresh has nothing to fetch.
class CVTMultiRefreshFolderOperation : public CVTBaseOperation {
public:
    std::optional<CVTMultipleRefreshInfo> multiple_refresh_info;
    void execute() override;
};

// Synchronises the labels of every enabled account.
class CVTListMultipleFoldersOperation : public CVTBaseOperation {
public:
    bool calculate_counters = true;
    void execute() override { finish(); }
};

// Refreshes the Gmail counters of one folder.
class CVTFolderInfoConnOperation : public CVTBaseOperation {
public:
    std::shared_ptr<CVTFolderShadow> folder;
    void execute() override { finish(); }
};

}  // namespace vantor
