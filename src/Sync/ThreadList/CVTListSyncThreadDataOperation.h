#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Core/Operations/CVTDataOperation.h"
#include "Platform/Google/BatchResult.h"
#include "Platform/Google/Resources/GmailMailbox.h"
#include "Platform/Google/Resources/GmailPages.h"
#include "Store/Shadows/CVTFolderShadow.h"
#include "Sync/ThreadList/CVTListSyncThreadResultInfo.h"
#include "Sync/ThreadList/CVTListSyncThreadSelection.h"

namespace vantor {

class CVTAccount;
class CVTFolder;

// The page's store step: compares the page with the store.
class CVTListSyncThreadDataOperation : public CVTDataOperation<CVTListSyncThreadResultInfo> {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    std::optional<std::vector<gmail::Thread>> gmail_threads;
    bool load_more = false;
    bool resync = false;
    std::uint64_t round = 0;
    std::weak_ptr<CVTListSyncThreadRollerOperationProtocol> sync_roller_delegatex;
    bool reuse_unchanged_threads = false;
    // Set by the page: the listed page and the threads read from the store.
    std::optional<gmail::ThreadPage> listing;
    std::optional<CVTListSyncThreadSelection> selection;
    std::optional<BatchResult> batch;
    // Made before the page's listing: commands done after it outweigh what the page read.
    os::Date read_began = std::chrono::system_clock::now();

    CVTListSyncThreadResultInfo run(os::Transaction& transaction) override;
    virtual CVTListSyncThreadResultInfo list_sync_threads(const std::shared_ptr<CVTAccount>& account,
                                                          const std::shared_ptr<CVTFolder>& folder,
                                                          const std::vector<gmail::Thread>& threads,
                                                          os::Transaction& transaction);
};

}  // namespace vantor
