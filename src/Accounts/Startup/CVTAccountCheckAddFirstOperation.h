#pragma once
#include <memory>

#include "Accounts/AddAccount/CVTAddAccountSheet.h"
#include "Accounts/Manager/CVTAccountManagerProtocol.h"
#include "Core/Operations/CVTBaseOperation.h"

namespace vantor {

// Cancels itself when an enabled real account exists, so that the add-account flow after it does not open.
class CVTAccountCheckAddFirstDataOperation : public CVTBaseOperation {
public:
    CVTAccountCheckAddFirstDataOperation() { make_independent(*this); }
    void execute() override;
};

// Opens the add-account flow when there is no enabled account, on the account queue, without waiting for it.
class CVTAccountCheckAddFirstOperation : public CVTBaseOperation {
public:
    CVTAccountCheckAddFirstOperation() { make_independent(*this); }
    std::shared_ptr<CVTAccountManagerProtocol> xaccount_protocol;  // not used
    std::shared_ptr<CVTAddAccountCreateViewControllerProtocol> add_account_controller;
    void execute() override;
};

// Prepares the accounts at start-up: the unified account, its visibility, the first-account check and the
// selection restore, each whatever became of the one before.
class CVTCreateAccountManagerOperation : public CVTBaseOperation {
public:
    CVTCreateAccountManagerOperation() { make_independent(*this); }
    std::shared_ptr<CVTAccountManagerProtocol> xaccount_protocol;
    std::shared_ptr<CVTAddAccountCreateViewControllerProtocol> add_account_controller;
    void execute() override;

    // The completion its creator sets: logs the error and shows it unless the user cancelled the sign-in.
    static void report_error(const CVTBaseOperation::Ptr& op);
    // The error a failed sign-in shows: its own, or a plain sentence where its own says nothing to the user.
    static CVTError shown_sign_in_error(const CVTError& error);
};

}  // namespace vantor
