#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Core/Operations/CVTBaseOperation.h"
#include "Sync/Requests/CVTRefreshInfo.h"
#include "Sync/SearchPages/CVTListThreadsMessagesOperation.h"
#include "Sync/ThreadList/CVTListSyncThreadOperation.h"

namespace vantor {

// One folder's sync plan: the label's counters (not for load more), the clearing of a resync, the folder's
// newest and oldest dates, then the list step. A failing step stops the ones after it and becomes the plan's
// error. Finishes with refresh_info_result.
class CVTListSyncSingleFolderShadowOperation : public CVTOperation<CVTRefreshFolderInfoResultPtr> {
public:
    bool checked_history = false;  // the history-based variant: history_listing ran before
    // The step before that listed the folder's history ids; the plan reads its outcome, error included.
    std::shared_ptr<CVTOperation<std::vector<std::uint64_t>>> history_listing;
    CVTRefreshFolderInfoResultPtr refresh_info_result;

    void execute() override;

    // The plan's steps for the result's folder and manner, in the order they run.
    std::vector<CVTBaseOperation::Ptr> plan_steps();

private:
    // Gmail no longer keeps the history the folder's id points at: only a full listing brings it back.
    bool history_expired_ = false;
    // The steps whose results the plan reads back: the thread and message counts before and after, the list.
    std::vector<std::shared_ptr<CVTOperation<std::pair<std::int64_t, std::int64_t>>>> count_steps_;
    std::shared_ptr<CVTOperation<CVTMessageRecords>> list_step_;

    std::optional<CVTRefreshFolderInfoResultPtr> list_sync_completion(std::chrono::steady_clock::time_point started);
};

}  // namespace vantor
