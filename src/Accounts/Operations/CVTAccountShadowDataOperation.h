#pragma once
#include <memory>

#include "Core/Operations/CVTDataOperation.h"
#include "Store/Shadows/CVTAccountShadow.h"

namespace vantor {

class CVTAccount;

// A snapshot of the account a caller handed in (a record of the caller's context), made in a transaction;
// missing_account when the record is gone.
class CVTAccountShadowDataOperation : public CVTDataOperation<std::shared_ptr<CVTAccountShadow>> {
public:
    std::optional<os::ObjectID> account;
    std::shared_ptr<CVTAccountShadow> run(os::Transaction& transaction) override;
};

}  // namespace vantor
