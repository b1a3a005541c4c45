#pragma once
#include <memory>
#include <vector>

#include "Core/Operations/CVTDataOperation.h"
#include "Store/Shadows/CVTAccountShadow.h"

namespace vantor {

using CVTAccountShadowList = std::vector<std::shared_ptr<CVTAccountShadow>>;

// Snapshots of the enabled Gmail accounts that are not aliases, in display order.
CVTAccountShadowList enabled_gmail_account_shadows(os::Transaction& transaction);

class CVTGmailAccountsShadowDataOperation : public CVTDataOperation<CVTAccountShadowList> {
public:
    CVTAccountShadowList run(os::Transaction& transaction) override {
        return enabled_gmail_account_shadows(transaction);
    }
};

}  // namespace vantor
