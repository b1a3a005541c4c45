#pragma once
#include <memory>
#include <optional>
#include <string>

#include "Accounts/Manager/CVTAccountManagerProtocol.h"
#include "Core/Operations/CVTDataOperation.h"
#include "Store/Shadows/CVTAccountShadow.h"

namespace vantor {

// Chooses the account to select: the one saved under the key (addresses compared trimmed and without letter
// case) when it is enabled, else the unified account when it is enabled, else the first enabled account.
class CVTAccountCheckSelectionDataOperation : public CVTDataOperation<std::shared_ptr<CVTAccountShadow>> {
public:
    CVTAccountCheckSelectionDataOperation() { make_independent(*this); }
    std::optional<std::string> last_email_key;
    std::shared_ptr<CVTAccountShadow> run(os::Transaction& transaction) override;
};

// Selects the snapshot's account, on the main queue, through the manager; skipped without either.
class CVTSelectAccountOperation : public CVTBaseOperation {
public:
    CVTSelectAccountOperation() { make_independent(*this); }
    std::shared_ptr<CVTAccountShadow> account_shadow;
    std::shared_ptr<CVTAccountManagerProtocol> xaccount_protocol;
    void execute() override;
};

// Restores a valid selection: chooses the account, then selects it.
class CVTAccountCheckSelectionOperation : public CVTBaseOperation {
public:
    CVTAccountCheckSelectionOperation() { make_independent(*this); }
    std::shared_ptr<CVTAccountManagerProtocol> xaccount_protocol;
    void execute() override;
};

}  // namespace vantor
