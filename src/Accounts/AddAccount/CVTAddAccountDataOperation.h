#pragma once
#include <memory>

#include "CVTAccountInfo.h"
#include "Core/Operations/CVTDataOperation.h"
#include "Store/Shadows/CVTAccountShadow.h"

namespace vantor {

// Stores the signed-in account: its address trimmed and lower-cased, refusing an address that is already an
// account ("Account already present") and taking over one that was another account's alias; its folders on
// disk; its tokens in the token store (never in the database) once the record has committed. Finishes with a
// snapshot of the new account.
class CVTAddAccountDataOperation : public CVTDataOperation<std::shared_ptr<CVTAccountShadow>> {
public:
    std::shared_ptr<CVTAccountInfo> account_info;
    std::shared_ptr<CVTAccountShadow> run(os::Transaction& transaction) override;
};

}  // namespace vantor
