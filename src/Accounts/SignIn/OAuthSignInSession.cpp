#include "OAuthSignInSession.h"

#include "Core/Singletons/Log.h"
#include "Platform/Foundation/ThreadPool.h"

namespace vantor {

OAuthSignInSession::~OAuthSignInSession() {
    if (timer_) timer_thread::cancel(*timer_);
    listener_.stop();
}

std::expected<std::shared_ptr<OAuthSignInSession>, CVTError> OAuthSignInSession::start(Options options,
                                                                                       Completion completion) {
    if (!options.oauth) return std::unexpected(CVTError(gmail_error::create_ouath_config));
    if (!options.opener) options.opener = BrowserOpener::shared();
    auto session = std::make_shared<OAuthSignInSession>(Private{});
    session->options_ = std::move(options);
    session->completion_ = std::move(completion);

    std::weak_ptr<OAuthSignInSession> weak = session;
    auto listening = session->listener_.start([weak](const std::string& query) {
        auto self = weak.lock();
        return self && self->handle_redirect(query);
    });
    if (!listening) return std::unexpected(listening.error());

    const auto& o = session->options_;
    auto request = o.make_request
                       ? o.make_request(session->listener_.redirect_uri())
                       : o.oauth->authorization_request(o.scopes, session->listener_.redirect_uri(), o.login_hint);
    if (!request) {
        session->listener_.stop();
        return std::unexpected(request.error());
    }
    session->request_ = std::move(*request);
    session->ready_ = true;

    {
        std::lock_guard lock(session->mutex_);
        session->timer_ = timer_thread::schedule_after(session->options_.timeout, [weak] {
            if (auto self = weak.lock()) {
                log_warn("sign_in_timed_out");
                self->complete(std::unexpected(CVTError(gmail_error::user_canceled)));
            }
        });
    }
    if (session->options_.before_open) session->options_.before_open(session);
    session->options_.opener->open(session->request_.url, [weak](std::optional<CVTError> failure) {
        if (!failure) return;
        if (auto self = weak.lock()) {
            // A browser that could not be started never sends the redirect; one that was fetched may already have.
            if (!self->redirected_) self->complete(std::unexpected(*failure));
        }
    });
    return session;
}

void OAuthSignInSession::cancel() { complete(std::unexpected(CVTError(gmail_error::user_canceled))); }

// On the main thread, as the listener's handler: it only reads the query; the rest is dispatched to the pool.
bool OAuthSignInSession::handle_redirect(const std::string& query) {
    if (completed_ || !ready_) return false;
    auto code = OAuthClient::code_from_redirect(query, request_.state);
    if (!code) {
        // Not our sign-in (another state): ignored, and the sign-in keeps waiting for its own redirect.
        if (code.error().is(login_error::state_mismatch)) {
            log_warn("sign_in_redirect_state_mismatch");
            return false;
        }
        redirected_ = true;
        // The user's refusal is a cancel, a redirect without a code has no state to go on; what else the
        // authorisation server reported is passed on as it is.
        CVTError error = code.error();
        if (error.is(login_error::cancel)) error = CVTError(gmail_error::user_canceled);
        else if (error.is(login_error::missing_code)) error = CVTError(gmail_error::missing_oauth_state);
        auto self = shared_from_this();
        dispatch_global([self, error] { self->complete(std::unexpected(error)); });
        return true;
    }
    redirected_ = true;
    auto self = shared_from_this();
    dispatch_global([self, code = std::move(*code)] {
        self->options_.oauth->exchange_code(code, self->request_, [self](std::expected<AuthState, GoogleError> state) {
            if (state) {
                self->complete(std::move(*state));
            } else {
                self->complete(std::unexpected(state.error().error));
            }
        });
    });
    return true;
}

void OAuthSignInSession::complete(std::expected<AuthState, CVTError> outcome) {
    if (completed_.exchange(true)) return;
    {
        std::lock_guard lock(mutex_);
        if (timer_) timer_thread::cancel(*timer_);
        timer_.reset();
    }
    // Called from the main thread (the listener's handler, a browser that could not be opened), the timer's or
    // the URL session's thread: the listener is stopped and the waiting side told on the pool, so none of those
    // threads runs what follows the sign-in.
    auto self = shared_from_this();
    dispatch_global([self, outcome = std::move(outcome)]() mutable {
        self->listener_.stop();
        if (self->completion_) {
            auto completion = std::move(self->completion_);
            completion(std::move(outcome));
        }
    });
}

}  // namespace vantor
