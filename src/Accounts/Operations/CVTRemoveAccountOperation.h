#pragma once
#include <memory>

#include "Core/Operations/CVTDataOperation.h"
#include "Store/Shadows/CVTAccountShadow.h"
#include "Platform/Foundation/TokenStore.h"

namespace vantor {

class CVTAccount;

// Deletes the account record; its related records follow the delete rules, and its files and secret go once
// the deletion has committed. Its cached services are evicted then too. The result is the account's tokens as
// they were, for the revocation that follows.
class CVTRemoveAccountDataOperation : public CVTDataOperation<std::optional<CVTTokenSet>> {
public:
    std::shared_ptr<CVTAccount> account;
    std::optional<CVTTokenSet> run(os::Transaction& transaction) override;
};

// Best effort: asks Google to revoke the grant of a removed account (the tokens the removal step fed in). Never fails.
class CVTRevokeAccountTokenOperation : public CVTBaseOperation {
public:
    std::optional<CVTTokenSet> tokens;
    void execute() override;
};

// Removes an account: push unregistration, the deletion, the revocation of its grant, then the unified
// account's visibility, the selection and the order.
class CVTRemoveAccountOperation : public CVTBaseOperation {
public:
    std::shared_ptr<CVTAccount> account;
    void execute() override;
};

}  // namespace vantor
