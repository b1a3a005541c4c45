#pragma once
#include "Core/Operations/CVTDataOperation.h"

namespace vantor {

// Creates (once) or refreshes the unified "All Accounts" account and its thirteen unified folders; the result
// is the unified account's identity.
class CVTAllAccountCreateOperation : public CVTDataOperation<os::ObjectID> {
public:
    os::ObjectID run(os::Transaction& transaction) override;
};

}  // namespace vantor
