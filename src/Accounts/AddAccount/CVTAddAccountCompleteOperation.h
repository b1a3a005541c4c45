#pragma once
#include <memory>

#include "CVTAddAccountSheet.h"
#include "Core/Operations/CVTBaseOperation.h"
#include "Store/Shadows/CVTAccountShadow.h"

namespace vantor {

// Completes a stored account: local information, the sheet and the stored choice, the unified account's
// visibility, the labels, the selection; then, whatever became of those, push, newsletter and send-as
// aliases; then the order.
class CVTAddAccountCompleteOperation : public CVTBaseOperation {
public:
    std::shared_ptr<CVTAccountShadow> account_shadow;
    std::shared_ptr<CVTAddAccountCreateViewControllerProtocol> add_account_controller;
    // An account signed in again was completed when it was added: only its labels and the selection run.
    bool signed_in_again = false;
    void execute() override;
};

}  // namespace vantor
