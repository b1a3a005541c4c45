#pragma once
#include <memory>
#include <optional>

#include "Accounts/Google/CVTQueryServiceConnGmailOperation.h"
#include "Core/Operations/CVTDataOperation.h"
#include "Platform/Google/Resources/GmailLabels.h"
#include "Store/Shadows/CVTAccountShadow.h"

namespace vantor {

class CVTAccount;

// users.labels.list of the account: the whole list in one response.
class CVTListFoldersGmailOperation : public CVTQueryServiceConnGmailOperation<gmail::LabelList> {
public:
    GoogleQuery build_query() override;
};

// Merges the labels list (given, or fed by the listing) into the account's folders; true when a folder was added,
// updated or deleted.
class CVTListFoldersDataOperation : public CVTDataOperation<bool> {
public:
    std::shared_ptr<CVTAccountShadow> account_shadow;
    std::optional<gmail::LabelList> response;

    bool run(os::Transaction& transaction) override;
};

// Synchronises one account's labels: the labels list request, the merge into the account's folders and,
// when calculate_counters is set, the counters of the account's main folders and of the unified folders.
// Finishes with the merge's result, or with the first error of its steps.
class CVTListFoldersConnOperation : public CVTOperation<bool> {
public:
    std::shared_ptr<CVTAccountShadow> account_shadow;
    bool calculate_counters = true;

    void execute() override;
};

// The merge, keyed by gmailLabelId: new labels become folders, changed names and colours update their
// folders, folders whose label is gone are deleted (never the local All Mail folder, never a folder without
// gmailLabelId); their records go, so no message keeps a label Gmail no longer has. The account always ends
// with an All Mail folder. A list without any labelled entry throws missing_response of
// gmail_error: Gmail always lists its system labels, so such an answer never deletes folders. Returns whether
// a folder was added, updated or deleted.
bool sync_folders(const std::shared_ptr<CVTAccount>& account, const gmail::LabelList& response,
                  os::Transaction& transaction);

}  // namespace vantor
