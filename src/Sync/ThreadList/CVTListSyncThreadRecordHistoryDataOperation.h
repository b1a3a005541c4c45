#pragma once
#include <map>
#include <memory>
#include <string>

#include "Core/Operations/CVTDataOperation.h"
#include "Store/Shadows/CVTFolderShadow.h"
#include "Sync/ThreadList/CVTListSyncThreadResultInfo.h"

namespace vantor {

// Records the history ids of the threads whose new messages are now all stored.
class CVTListSyncThreadRecordHistoryDataOperation : public CVTDataOperation<bool> {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    std::map<std::string, CVTListSyncThreadResultInfo::AwaitingThread> threads;

    bool run(os::Transaction& transaction) override;
};

}  // namespace vantor
