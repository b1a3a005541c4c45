#pragma once
#include <memory>
#include <optional>
#include <string>

#include "Core/Operations/CVTBaseOperation.h"
#include "Sync/Refresh/RefreshingFolders.h"
#include "Sync/Requests/CVTRefreshInfo.h"

namespace vantor {

// Refreshes one folder with its sync plan, one refresh of a folder at a time. A plain refresh asked while a
// plain refresh of the same folder runs is skipped: it finishes at once with a skipped result. Any other
// refresh (load more, resync, one for mail that just arrived) waits for the running one and runs after it;
// requests of one manner that wait together run once, and each finishes with that run's outcome. A refresh
// leaves the folder when it finishes in any way, cancelled included, and the next waiting one starts.
// Searches neither wait nor hold the folder.
class CVTRefreshSingleFolderShadowOperation : public CVTOperation<CVTRefreshFolderInfoResultPtr> {
public:
    std::shared_ptr<CVTRefreshInfo> refresh_info;
    std::string cache_key;

    void execute() override;

    virtual void avoid_refresh(CVTRefreshFolderInfoResultPtr result);
    virtual void start_list_sync(CVTRefreshFolderInfoResultPtr result);

    folder_refresh_manner manner() const;

protected:
    // However the refresh ends, it leaves the folder and hands its outcome to those that rode on it.
    void will_finish(const std::optional<CVTRefreshFolderInfoResultPtr>& outcome,
                     const std::optional<CVTError>& error) override;

private:
    friend class FolderTurns;

    // Where the refresh stands in refreshing_folders; read and written only on that table's queue.
    enum class turn { outside, waiting, running, done };
    turn turn_ = turn::outside;
    CVTRefreshFolderInfoResultPtr result_;  // made by execute, handed to the plan when the refresh's turn comes
};

}  // namespace vantor
