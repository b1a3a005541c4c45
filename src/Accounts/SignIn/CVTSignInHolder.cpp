/*
 * Keeps the one pending sign-in session behind a mutex. Setting a session replaces the previous
 * one without cancelling it.
 */
#include "CVTSignInHolder.h"

#include "OAuthSignInSession.h"
#include "Platform/Foundation/SharedObjects.h"

namespace vantor {

std::shared_ptr<CVTSignInHolder> CVTSignInHolder::shared() {
    return shared_object_ptr<CVTSignInHolder>();
}

std::shared_ptr<OAuthSignInSession> CVTSignInHolder::my_gmail_oauth_flow() const {
    std::lock_guard lock(mutex_);
    return session_;
}

void CVTSignInHolder::set_my_gmail_oauth_flow(std::shared_ptr<OAuthSignInSession> session) {
    std::lock_guard lock(mutex_);
    session_ = std::move(session);
}

void CVTSignInHolder::cancel_pending() {
    std::shared_ptr<OAuthSignInSession> session;
    {
        std::lock_guard lock(mutex_);
        // Moving empties the field, so a second call finds nothing. The cancel runs after the lock
        // is released, so it may call back into the holder without deadlock.
        session = std::move(session_);
    }
    if (session) session->cancel();
}

}  // namespace vantor
