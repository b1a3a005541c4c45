#pragma once
#include <memory>
#include <optional>

#include "CVTAddAccountSheet.h"
#include "Core/Operations/CVTDataOperation.h"
#include "Store/Shadows/CVTAccountShadow.h"

namespace vantor {

// Shows the post-sign-in sheet and waits for its answer; finishes with the CVTAccountPushNewsletterChoose.
// A factory that cannot present answers at once: push off, newsletter off.
class CVTAddAccountInterfaceOperation : public CVTOperation<CVTAccountPushNewsletterChoose> {
public:
    std::shared_ptr<CVTAccountShadow> account_shadow;
    std::shared_ptr<CVTAddAccountCreateViewControllerProtocol> add_account_controller;
    void execute() override;
};

// Stores the choice: pushState 2 or 0, newsletterState 1 or 0, on the record and on the shared snapshot.
class CVTAddAccountPushSubChooseDataOperation : public CVTDataOperation<bool> {
public:
    std::shared_ptr<CVTAccountShadow> account_shadow;
    std::optional<CVTAccountPushNewsletterChoose> psc;
    bool run(os::Transaction& transaction) override;
};

}  // namespace vantor
