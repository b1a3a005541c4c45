#pragma once
#include <memory>

#include "Core/Operations/CVTDataOperation.h"
#include "Store/Shadows/CVTAccountShadow.h"

namespace vantor {

class CVTAccount;

// Deletes the account record; its related records follow the delete rules, and its files and secret go once
// the deletion has committed. Its cached services are evicted then too.
class CVTRemoveAccountDataOperation : public CVTDataOperation<bool> {
public:
    std::shared_ptr<CVTAccount> account;
    bool run(os::Transaction& transaction) override;
};

// Best effort: asks Google to revoke the account's grant before its secret is deleted. Never fails.
class CVTRevokeAccountTokenOperation : public CVTBaseOperation {
public:
    std::shared_ptr<CVTAccountShadow> account_shadow;
    void execute() override;
};

// Removes an account: push unregistration, token revocation, the deletion, then the unified account's
// visibility, the selection and the order.
class CVTRemoveAccountOperation : public CVTBaseOperation {
public:
    std::shared_ptr<CVTAccount> account;
    void execute() override;
};

}  // namespace vantor
