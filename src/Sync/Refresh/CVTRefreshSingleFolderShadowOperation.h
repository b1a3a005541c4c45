#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "Core/Operations/CVTBaseOperation.h"
#include "Core/Utilities/CVTTSDictionary.h"
#include "Platform/ObjectStore/Value.h"
#include "Sync/Refresh/CVTRefreshInfo.h"

namespace vantor {

// The folders whose plain refresh is running, keyed by path and account address, with their start times.
using CVTRefreshingFolders = CVTTSDictionary<std::string, os::Date>;
CVTRefreshingFolders& refreshing_folders();

// Refreshes one folder with its sync plan, unless a plain refresh of the same folder is still running: then it
// finishes at once with a skipped result. Only the refresh that entered the folder's key removes it, when it
// finishes, so the key holds for as long as that first refresh runs (a skipped duplicate or a search never
// removes another refresh's key). Searches neither check nor enter the key.
class CVTRefreshSingleFolderShadowOperation : public CVTOperation<CVTRefreshFolderInfoResultPtr> {
public:
    std::shared_ptr<CVTRefreshInfo> refresh_info;
    std::string cache_key;

    void execute() override;
    void finish_with(std::optional<std::any> result, std::optional<CVTError> error, bool finished) override;

    virtual void avoid_refresh(CVTRefreshFolderInfoResultPtr result);
    virtual void start_list_sync(CVTRefreshFolderInfoResultPtr result);

private:
    std::atomic<bool> holds_key_{false};
};

}  // namespace vantor
