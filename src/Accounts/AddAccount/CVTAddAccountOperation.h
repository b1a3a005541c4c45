#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "Accounts/SignIn/BrowserOpener.h"
#include "Accounts/SignIn/CVTSignInHolder.h"
#include "Accounts/SignIn/OAuthSignInSession.h"
#include "CVTAddAccountSheet.h"
#include "Core/Operations/CVTBaseOperation.h"

namespace vantor {

// Adds a Gmail account: browser sign-in, who signed in, the stored account, then its completion. The first
// failure ends the flow and is its error; once stored, the account stays.
class CVTAddAccountOperation : public CVTBaseOperation {
public:
    std::optional<std::string> mail;  // login hint
    std::shared_ptr<GmailAuthFlowProtocol> flow_delegate;
    std::shared_ptr<CVTAddAccountCreateViewControllerProtocol> add_account_controller;
    std::shared_ptr<BrowserOpener> opener;  // the shared opener when unset
    std::chrono::duration<double> sign_in_timeout = OAuthSignInSession::default_timeout;

    void execute() override;
};

}  // namespace vantor
