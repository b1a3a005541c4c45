#pragma once
#include <memory>
#include <optional>

#include "Core/Operations/CVTBaseOperation.h"
#include "Store/Shadows/CVTFolderShadow.h"
#include "Sync/ThreadList/CVTListSyncThreadAddMessagesOperation.h"
#include "Sync/ThreadList/CVTListSyncThreadResultInfo.h"

namespace vantor {

// Downloads the page's new messages, then re-checks the threads that lost a message from the folder.
class CVTListSyncThreadResultOperation : public CVTOperation<CVTMessageList> {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    std::optional<CVTListSyncThreadResultInfo> list_sync_info;

    void execute() override;
};

}  // namespace vantor
