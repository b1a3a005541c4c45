#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "Core/Operations/CVTBaseOperation.h"
#include "Store/Shadows/CVTFolderShadow.h"
#include "Sync/ThreadList/CVTListSyncThreadAddMessagesOperation.h"

namespace vantor {

// Brings one folder's threads in line with Gmail, page by page, newest first: a first synchronisation reads
// one page of 50, a refresh pages of 100 until 200 threads and then while the pages reach back to one day
// before the newest stored message, load more 50 threads older than the oldest stored message. With
// reuse_unchanged_threads (the default) a listed thread whose history id equals the one recorded when it
// was last stored is not fetched again: the page compares its stored copy instead.
class CVTListSyncThreadOperation : public CVTOperation<CVTMessageList> {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    bool load_more = false;
    bool resync = false;
    bool reuse_unchanged_threads = true;
    // The threads the folder showed before a resync cleared it: the resync reads back at least as many.
    std::optional<std::int64_t> shown_before_resync;

    void execute() override;
};

}  // namespace vantor
