#pragma once
#include <memory>
#include <optional>

#include "Accounts/Operations/CVTGmailAccountsShadowDataOperation.h"
#include "Core/Operations/CVTDataOperation.h"
#include "Platform/Google/Resources/GmailPages.h"

namespace vantor {

// Merges one account's send-as list into the store. It only ever adds, and only to that account: its own
// Gmail signature, aliases for new addresses (with theirs), a default signature for each of them that has
// none. An address that is another account, or another account's alias, is left alone. The result is whether
// a Gmail signature was created.
class CVTAliasListSyncDataOperation : public CVTDataOperation<bool> {
public:
    std::shared_ptr<CVTAccountShadow> account_shadow;
    std::optional<gmail::SendAsList> response;  // the send-as list, fed by the request
    bool run(os::Transaction& transaction) override;
};

// The send-as list of one account: the request, then the merge (skipped when the request failed).
class CVTAliasListOperation : public CVTBaseOperation {
public:
    std::shared_ptr<CVTAccountShadow> account_shadow;
    void execute() override;
};

// The send-as lists of several accounts, one after the other.
class CVTMultipleAliasListOperation : public CVTBaseOperation {
public:
    std::optional<CVTAccountShadowList> account_multiple_shadow;
    void execute() override;
};

// The send-as lists of every enabled Gmail account (start-up).
class CVTAllAliasesListOperation : public CVTBaseOperation {
public:
    void execute() override;
};

}  // namespace vantor
