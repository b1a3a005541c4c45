#pragma once
#include <memory>
#include <optional>

#include "Core/Operations/CVTDataOperation.h"
#include "Store/Enumerations/StoredEnumerations.h"

namespace vantor {

class CVTAccount;

// Writes the state on the account and on its aliases, which follow their account.
class CVTEnableAccountDataOperation : public CVTDataOperation<bool> {
public:
    std::shared_ptr<CVTAccount> account;
    std::optional<account_state> account_statex;
    bool run(os::Transaction& transaction) override;
};

// Enables or disables an account, then settles the unified account's visibility, the selection and the order.
class CVTEnableAccountOperation : public CVTBaseOperation {
public:
    std::shared_ptr<CVTAccount> account;
    std::optional<account_state> account_statex;
    void execute() override;
};

}  // namespace vantor
