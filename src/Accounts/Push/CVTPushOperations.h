#pragma once
#include <memory>
#include <optional>
#include <string>

#include "Accounts/Operations/CVTGmailAccountsShadowDataOperation.h"
#include "Core/Operations/CVTBaseOperation.h"

namespace vantor {

// The push registration of one account. No push service exists for this client: it finishes at once and
// changes nothing, whatever push state the snapshot asks for.
class CVTPushAccountOperation : public CVTBaseOperation {
public:
    std::shared_ptr<CVTAccountShadow> account_shadow;
    std::string folder_id = "INBOX";
    void execute() override { finish(); }
};

// The push accounts: snapshots of the enabled Gmail accounts that are not aliases.
class CVTPushAccountsDataOperation : public CVTDataOperation<CVTAccountShadowList> {
public:
    CVTAccountShadowList run(os::Transaction& transaction) override {
        return enabled_gmail_account_shadows(transaction);
    }
};

// One push registration per snapshot of the list fed in; none of their failures stops the others.
class CVTPushUnrollAccountOperation : public CVTBaseOperation {
public:
    std::string folder_id = "INBOX";
    std::optional<CVTAccountShadowList> accounts;  // fed by the listing step
    void execute() override;
};

// The push registration of every push account.
class CVTPushMultipleAccountOperation : public CVTBaseOperation {
public:
    std::string folder_id = "INBOX";
    void execute() override;
};

}  // namespace vantor
