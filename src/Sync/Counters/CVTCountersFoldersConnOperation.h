#pragma once
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Accounts/Google/CVTQueryServiceConnGmailOperation.h"
#include "Core/Operations/CVTDataOperation.h"
#include "Store/Enumerations/StoredEnumerations.h"
#include "Store/Shadows/CVTAccountShadow.h"
#include "Store/Shadows/CVTFolderShadow.h"
#include "Platform/Google/Resources/GmailPages.h"
#include "Platform/Google/Resources/GmailLabels.h"
#include "Sync/Unroll/CVTUnrollFolderMultipleUtilityOperation.h"

namespace vantor {

using LabelIdList = std::vector<std::string>;

// The label ids whose counters are read: those of the account's folders of the given types, in that order,
// else of its default counter folders.
class CVTCountersElegibileFoldersDataOperation : public CVTDataOperation<LabelIdList> {
public:
    std::shared_ptr<CVTAccountShadow> account_shadow;
    std::optional<std::vector<folder_type>> folder_types;

    LabelIdList run(os::Transaction& transaction) override;
};

// One batch of users.labels.get, one call per label id of the step before (fed in: a list of ids, or of folder
// shadows). An empty list fails with no_query of gmail_error.
class CVTFoldersInfoBatchGmailOperation : public CVTQueryServiceConnGmailOperation<BatchResult> {
public:
    std::optional<std::variant<LabelIdList, CVTFolderShadowList>> folders;

    GoogleQuery build_query() override;
};

// Writes the counters the step before read (fed in) into the account's folders: one label, or a whole batch, which
// writes nothing when any of its calls failed. True when a folder was found for a label.
class CVTCountersFoldersUpdateDataOperation : public CVTDataOperation<bool> {
public:
    std::shared_ptr<CVTAccountShadow> account_shadow;
    std::optional<std::variant<gmail::LabelFields, BatchResult>> labels;

    bool run(os::Transaction& transaction) override;
};

// Writes the mailbox's totals from its profile (users.getProfile, fed in) into the local All Mail folder, which
// has no Gmail label to read counters from; its unread counters stay as they are. False when the folder is gone.
class CVTAllMailCountersDataOperation : public CVTDataOperation<bool> {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    std::optional<gmail::Profile> profile;

    bool run(os::Transaction& transaction) override;
};

// Recomputes the unified folders of the given types (else the default counter folders) as the sums over the
// enabled accounts' folders of the same type. True when the unified account exists.
class CVTCountersFoldersUpdateAllAccountDataOperation : public CVTDataOperation<bool> {
public:
    std::optional<std::vector<folder_type>> folders_type;

    bool run(os::Transaction& transaction) override;
};

// Reads the counters of the account's main folders from Gmail in one batch, stores them and recomputes the
// unified sums.
class CVTCountersFoldersConnOperation : public CVTOperation<bool> {
public:
    std::shared_ptr<CVTAccountShadow> account_shadow;
    std::optional<std::vector<folder_type>> folder_types;

    void execute() override;
};

}  // namespace vantor
