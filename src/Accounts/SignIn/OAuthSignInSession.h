#pragma once
#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BrowserOpener.h"
#include "LoopbackRedirectListener.h"
#include "Platform/Foundation/Timer.h"
#include "Platform/Google/AuthState.h"
#include "Platform/Google/OAuthClient.h"

namespace vantor {

// One pending browser sign-in: the authorization request (PKCE S256, a fresh state), the loopback listener
// its redirect comes back to, and a time-out so a closed browser tab ends the sign-in instead of holding the
// account queue. Completes exactly once: with the authorization state after the code exchange, with
// gmail_error user_canceled when the user refused (access_denied), cancelled or let it time out, or with the
// failure (another error of the authorisation server among them).
class OAuthSignInSession : public std::enable_shared_from_this<OAuthSignInSession> {
    struct Private {};

public:
    using Completion = std::function<void(std::expected<AuthState, CVTError>)>;
    static constexpr std::chrono::seconds default_timeout{300};

    struct Options {
        std::vector<std::string> scopes;
        std::optional<std::string> login_hint;
        std::chrono::duration<double> timeout = default_timeout;
        std::shared_ptr<OAuthClient> oauth;
        std::shared_ptr<BrowserOpener> opener;
        // Builds the authorization request for the listener's redirect URI; by default the OAuth client's
        // request for the scopes and login hint above.
        std::function<std::expected<AuthorizationRequest, CVTError>(const std::string& redirect_uri)> make_request;
        // Called with the ready session just before the browser is asked, so that whoever keeps it for a cancel
        // has it before the page can show.
        std::function<void(const std::shared_ptr<OAuthSignInSession>&)> before_open;
    };

    explicit OAuthSignInSession(Private) {}
    ~OAuthSignInSession();

    // Starts listening and hands the authorization page to the opener. A failure before the browser is asked
    // (no port, an invalid request) is returned and the completion is never called.
    static std::expected<std::shared_ptr<OAuthSignInSession>, CVTError> start(Options options, Completion completion);

    // Ends a pending sign-in as cancelled by the user.
    void cancel();
    bool is_completed() const { return completed_.load(); }
    std::string redirect_uri() const { return listener_.redirect_uri(); }

private:
    bool handle_redirect(const std::string& query);
    void complete(std::expected<AuthState, CVTError> outcome);

    Options options_;
    Completion completion_;
    AuthorizationRequest request_;
    LoopbackRedirectListener listener_;
    std::optional<timer_thread::TimerId> timer_;
    std::atomic<bool> completed_{false};
    std::atomic<bool> redirected_{false};
    std::atomic<bool> ready_{false};  // the request is built: redirects can be checked
    std::mutex mutex_;
};

}  // namespace vantor
