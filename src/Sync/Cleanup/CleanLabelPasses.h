#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Operations/CVTBaseOperation.h"
#include "Core/Operations/CVTDataOperation.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Google/Resources/GmailPages.h"
#include "Store/Shadows/CVTAccountShadow.h"
#include "Store/Shadows/CVTFolderShadow.h"
#include "Sync/Unroll/CVTUnrollFolderMultipleUtilityOperation.h"

// The steps of one clean-up, used only by the clean-up's own operations.
namespace vantor {

// Keeps the owner of a clean-up alive while it runs; nothing is called on it.
class CVTCleanLabelFromMessagesMutlipleConnOperationProtocol {
public:
    virtual ~CVTCleanLabelFromMessagesMutlipleConnOperationProtocol() = default;
};

// How many passes one folder may take before the clean-up gives up: a server that keeps listing ids would
// otherwise be asked for ever. 200 ids a pass, so this covers two million messages.
inline constexpr int default_max_clean_passes = 10000;

// Cleans the folders the step before unrolled, one after another: reads each label, then runs its passes.
// The local All Mail folder is refused before anything is sent: it stands for the whole mailbox.
class CVTCleanLabelFromMessagesMutlipleConnOperation : public CVTBaseOperation {
public:
    bool delete_ = false;
    int max_passes = default_max_clean_passes;
    std::shared_ptr<CVTCleanLabelFromMessagesMutlipleConnOperationProtocol> clean_label_delegatex;
    std::optional<CVTFolderShadowList> folders;  // fed by the unrolling step

    void execute() override;
};

// Runs the passes of one folder on its own queue until a pass lists nothing. A failed pass, or one pass too
// many, fails the folder's clean-up.
class CVTCleanLabelFromMessagesSingleConnOperation : public CVTBaseOperation {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    std::shared_ptr<CVTCleanLabelFromMessagesMutlipleConnOperationProtocol> clean_label_delegatex;
    bool delete_ = false;
    int max_passes = default_max_clean_passes;
    std::shared_ptr<OperationQueue> recurring_queue = OperationQueue::make("clean_label_recurring", 1);

    void execute() override;
    virtual void run_round(const std::shared_ptr<CVTFolderShadow>& folder);
    virtual void round_done(const std::shared_ptr<CVTFolderShadow>& folder,
                            const std::shared_ptr<CVTOperation<std::uint64_t>>& pass);

private:
    int passes_ = 0;
};

// One pass: lists the first page of at most `bunch` message ids of the label, then takes them away.
// Its result is the number of ids listed.
class CVTCleanLabelFromMessagesSingleRecurringConnOperation : public CVTOperation<std::uint64_t> {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    int bunch = 200;
    bool delete_ = false;

    void execute() override;
};

// Takes the listed ids away on Gmail (batchDelete, or batchModify removing the label), mirrors that into the
// store and reads the label's counters again. The result is the number of ids listed; 0 ends the passes.
class CVTCleanLabelFromMessagesSingleModifyThreadOperation : public CVTOperation<std::uint64_t> {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    bool delete_ = false;
    std::optional<gmail::MessagePage> listing;  // fed by the messages.list step

    void execute() override;
};

// The store mirror of one pass: deletes the messages, or takes the labels' folders from them.
class CVTCleanLabelFromMessagesSingleRecurringCollectOperation : public CVTDataOperation<std::uint64_t> {
public:
    std::shared_ptr<CVTAccountShadow> account_shadow;
    std::optional<std::vector<std::string>> message_id;
    std::optional<std::vector<std::string>> folder_remove_id;
    bool delete_ = false;

    std::uint64_t run(os::Transaction& transaction) override;
};

}  // namespace vantor
