#pragma once
#include <chrono>
#include <memory>
#include <vector>

#include "Core/Operations/CVTBaseOperation.h"
#include "Sync/Refresh/CVTRefreshInfo.h"
#include "Sync/SearchPages/CVTListThreadsMessagesOperation.h"
#include "Sync/ThreadList/CVTListSyncThreadOperation.h"

namespace vantor {

// One folder's sync plan: the label's counters (not for load more), the clearing of a resync, the folder's
// newest and oldest dates, then the list step. A failing step stops the ones after it and becomes the plan's
// error. Finishes with refresh_info_result.
class CVTListSyncSingleFolderShadowOperation : public CVTOperation<CVTRefreshFolderInfoResultPtr> {
public:
    bool checked_history = false;  // the history-based variant: the step before lists history ids
    CVTRefreshFolderInfoResultPtr refresh_info_result;

    void execute() override;

    // The plan's steps for the result's folder and manner, in the order they run.
    std::vector<CVTBaseOperation::Ptr> plan_steps();

private:
    // Gmail no longer keeps the history the folder's id points at: only a full listing brings it back.
    bool history_expired_ = false;

    std::optional<std::any> list_sync_completion(const std::vector<CVTBaseOperation::Ptr>& steps,
                                                 std::chrono::steady_clock::time_point started);
};

}  // namespace vantor
