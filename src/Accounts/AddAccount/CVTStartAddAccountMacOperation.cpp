/*
 * Runs the browser sign-in and turns its outcome into a session and a service fetcher for the next
 * step. The options carry the client, the opener, the time limit and two callbacks into
 * OAuthSignInSession, whose completion callback later finishes this operation. While the sign-in
 * is pending, the flow holder keeps the session so that it can be cancelled from elsewhere.
 */
#include "CVTStartAddAccountMacOperation.h"

#include "Accounts/Google/CVTGmailUtility.h"
#include "Accounts/Google/CVTGoogleServiceFetcher.h"
#include "Core/Singletons/Log.h"
#include "Platform/Google/AccountAuthorizer.h"
#include "Platform/Google/GoogleSettings.h"

namespace vantor {

void CVTStartAddAccountMacOperation::execute() {
    auto settings = GoogleSettings::current();
    auto oauth = std::make_shared<OAuthClient>(settings);
    OAuthSignInSession::Options options;
    options.oauth = oauth;
    options.opener = opener ? opener : BrowserOpener::shared();
    options.timeout = sign_in_timeout;
    options.login_hint = mail;
    auto hint = mail;
    // The callback reports failure as a value, so a CVTError thrown while the request is built is
    // caught here and returned as the unexpected side.
    options.make_request = [hint](const std::string& redirect_uri) -> std::expected<AuthorizationRequest, CVTError> {
        try {
            return CVTGmailUtility::authorization_request(hint, redirect_uri);
        } catch (const CVTError& error) {
            return std::unexpected(error);
        }
    };

    std::weak_ptr<CVTBaseOperation> weak = shared_self();
    // The holder owns the session and the session's callbacks refer back to the holder; a strong
    // reference here could keep both alive in a cycle.
    std::weak_ptr<GmailAuthFlowProtocol> holder = flow_delegate;
    // Held before the browser opens: a cancel (quit, a second add) never misses a sign-in already on screen.
    options.before_open = [holder](const std::shared_ptr<OAuthSignInSession>& session) {
        if (auto flows = holder.lock()) flows->set_my_gmail_oauth_flow(session);
    };
    auto session = OAuthSignInSession::start(
        std::move(options), [weak, holder, oauth, settings](std::expected<AuthState, CVTError> outcome) {
            // The holder lets go of a sign-in that has ended.
            if (auto flows = holder.lock()) {
                // Only a completed flow is cleared. If a newer sign-in has already taken the slot
                // and is still pending, it stays there and can still be cancelled.
                if (auto pending = flows->my_gmail_oauth_flow(); pending && pending->is_completed()) {
                    flows->set_my_gmail_oauth_flow(nullptr);
                }
            }
            auto self = weak.lock();
            if (!self) return;
            if (!outcome) {
                const auto& error = outcome.error();
                // A cancel and any other failure differ only in the log text; both finish the
                // operation with the same error they came with.
                if (error.is(gmail_error::user_canceled)) {
                    vantor::log_error("authorization flow cancelled by the user " + error.localized_description());
                } else {
                    vantor::log_error("authorization request presentation failed " + error.localized_description());
                }
                self->finish_error(error);
                return;
            }
            auto result = std::make_shared<CVTSignInResult>();
            // The session takes a copy of the state, and the next line moves the original into the
            // authorizer. Swapping the two would build the session from a moved-from state.
            result->session = CVTAuthorizationSession::from_state(*outcome);
            auto authorizer = AccountAuthorizer::make(std::string(), std::move(*outcome), oauth, nullptr);
            result->fetcher =
                CVTGoogleServiceFetcher::make(std::move(authorizer), query_service_mode::service_gmail, settings);
            self->finish_result(result);
        });
    // A sign-in that could not be started yields no session, and its error leaves execute as an
    // exception.
    if (!session) throw session.error();
}

}  // namespace vantor
