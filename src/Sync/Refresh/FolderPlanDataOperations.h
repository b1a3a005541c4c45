#pragma once
#include <memory>
#include <optional>
#include <utility>

#include "Core/Operations/CVTDataOperation.h"
#include "Store/Shadows/CVTFolderShadow.h"
#include "Sync/Requests/CVTRefreshInfo.h"

namespace vantor {

class CVTFolder;

// Empties a folder locally before a resync lists it again; no record is deleted. The value is the number of
// threads the folder showed before, which the resync reads back at least. Nothing happens (0) without a
// folder, or when the folder is gone.
class CVTResyncFolderDataOperation : public CVTDataOperation<std::int64_t> {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    std::int64_t run(os::Transaction& transaction) override;
};

using CVTMessageDateRange = std::pair<std::optional<os::Date>, std::optional<os::Date>>;  // newest, oldest

// Brings the folder's newest and oldest message dates in line with its thread-sort rows (both cleared when
// Gmail reports the folder empty), writing only what changed, and copies them into the shadow the list step
// reads next.
class CVTListMaxMinMessageDateFolderDataOperation : public CVTDataOperation<CVTMessageDateRange> {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    CVTMessageDateRange run(os::Transaction& transaction) override;
};

// Raises the folder's history id to the newest history id of its messages (or of the history listing that ran
// before); it never lowers it. Kept for the history-based plan.
class CVTListHistoryMessageFolderDataOperation : public CVTDataOperation<bool> {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    std::shared_ptr<CVTRefreshFolderInfoResult> refresh_info_result;
    std::optional<CVTMessageRecords> listed;  // fed by the list step: an empty listing changes nothing
    bool run(os::Transaction& transaction) override;
};

// How many threads (sort rows) and messages the folder holds in the store.
std::pair<std::int64_t, std::int64_t> folder_thread_message_counts(const os::ObjectID& folder, os::Transaction& transaction);

}  // namespace vantor
