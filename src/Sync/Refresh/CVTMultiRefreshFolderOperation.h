#pragma once
#include <memory>
#include <optional>

#include "Core/Operations/CVTBaseOperation.h"
#include "Sync/Requests/CVTMultipleRefreshInfo.h"
#include "Sync/Requests/CVTRefreshInfo.h"
#include "Sync/Unroll/CVTUnrollFolderMultipleUtilityOperation.h"

namespace vantor {

// Carries out one refresh request: unrolls it into folders, then refreshes them one after another. The result
// is the list of the folders' results (CVTRefreshFolderInfoResults); when a folder failed, the refresh
// finishes with that error as well, and the other folders' results stay in the list.
class CVTMultiRefreshFolderOperation : public CVTOperation<CVTRefreshFolderInfoResults> {
public:
    std::optional<CVTMultipleRefreshInfo> multiple_refresh_info;
    void execute() override;
};

// Refreshes the folders the unrolling step fed in, strictly one after another; a failed or cancelled folder
// never stops the next one. Finishes with the results that are present, in folder order, and with the first
// folder error (every folder error is logged).
class CVTRefreshMultipleFolderShadowOperation : public CVTOperation<CVTRefreshFolderInfoResults> {
public:
    std::shared_ptr<const CVTSearchInfo> search_info;
    bool load_more = false;
    bool resync = false;
    bool new_mail = false;
    std::optional<CVTFolderShadowList> folders;

    void execute() override;
};

}  // namespace vantor
