#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Core/Operations/CVTBaseOperation.h"
#include "Store/Shadows/CVTFolderShadow.h"
#include "Sync/ThreadList/CVTListSyncThreadAddMessagesOperation.h"
#include "Sync/ThreadList/CVTListSyncThreadResultInfo.h"

namespace vantor {

// One page: listing, the choice of threads to fetch, their batch, the store step and the result step.
class CVTListSyncThreadBunchOperation : public CVTOperation<CVTMessageList> {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    bool load_more = false;
    bool resync = false;
    bool reuse_unchanged_threads = true;
    std::uint64_t chunk_size = 10;
    std::uint64_t max_gmail_fetch_results = 10;
    std::optional<std::string> page_token;
    std::uint64_t round = 0;
    std::weak_ptr<CVTListSyncThreadRollerOperationProtocol> sync_roller_delegatex;

    void execute() override;
};

}  // namespace vantor
