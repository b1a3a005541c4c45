#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "Accounts/SignIn/BrowserOpener.h"
#include "Accounts/SignIn/CVTSignInHolder.h"
#include "Accounts/SignIn/OAuthSignInSession.h"
#include "CVTAccountInfo.h"
#include "Core/Operations/CVTBaseOperation.h"

namespace vantor {

// The browser sign-in: opens the authorization page, waits for the redirect on the loopback listener (or the
// time-out), exchanges the code, and finishes with a CVTSignInResult. A refusal, a cancel or the time-out is
// user_canceled of gmail_error.
class CVTStartAddAccountMacOperation : public CVTOperation<std::shared_ptr<CVTSignInResult>> {
public:
    std::optional<std::string> mail;
    std::shared_ptr<GmailAuthFlowProtocol> flow_delegate;
    std::shared_ptr<BrowserOpener> opener;  // the shared opener when unset
    std::chrono::duration<double> sign_in_timeout = OAuthSignInSession::default_timeout;

    void execute() override;
};

}  // namespace vantor
