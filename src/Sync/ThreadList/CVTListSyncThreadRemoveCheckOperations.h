#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Operations/CVTBaseOperation.h"
#include "Core/Operations/CVTDataOperation.h"
#include "Platform/Google/BatchResult.h"
#include "Platform/Google/Resources/GmailMailbox.h"
#include "Store/Shadows/CVTFolderShadow.h"
#include "Sync/ThreadList/CVTListSyncThreadResultInfo.h"

namespace vantor {

// The re-check of the threads that lost a message from the folder: fetches them again in one batch, then
// brings the labels of their stored messages up to date.
class CVTListSyncThreadRemoveCheckOperation : public CVTOperation<bool> {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    std::vector<std::string> to_check_thread_ids;

    void execute() override;
};

// The re-check's store step.
class CVTListSyncThreadRemoveCheckDataOperation : public CVTDataOperation<bool> {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    std::optional<std::vector<gmail::Thread>> gmail_threads;
    std::optional<BatchResult> batch;  // else fed by the batch step
    std::weak_ptr<CVTListSyncThreadRollerOperationProtocol> sync_roller_delegatex;
    // Made before the batch: commands done after it outweigh what the batch read.
    os::Date read_began = std::chrono::system_clock::now();

    bool run(os::Transaction& transaction) override;
};

}  // namespace vantor
