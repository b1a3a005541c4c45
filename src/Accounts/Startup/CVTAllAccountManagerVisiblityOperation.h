#pragma once
#include "Core/Operations/CVTDataOperation.h"

namespace vantor {

// Shows the unified account only while two or more real accounts are enabled.
class CVTAllAccountManagerVisiblityOperation : public CVTDataOperation<bool> {
public:
    CVTAllAccountManagerVisiblityOperation() { make_independent(*this); }
    bool run(os::Transaction& transaction) override;
};

}  // namespace vantor
