/*
 * Runs a loop of IDLE rounds for one account. The run step obtains a session, by password or by
 * Gmail token, and hands it to start_idle; when a round ends, idle_finished either schedules the
 * finish with an error or schedules start_idle again on the same session. The current session and
 * IDLE operation are shared state under the mutex, and stop takes them out to tear them down.
 * Callbacks hold the operation weakly, so a late one finds nothing to do once it is destroyed.
 */
#include "CVTIdleImapOperation.h"

#include <utility>

#include "Accounts/Google/CVTGoogleServiceCache.h"
#include "Accounts/Services/CVTAccountsHooks.h"
#include "CVTImapUtility.h"
#include "Core/Singletons/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/Timer.h"

namespace vantor {

namespace {
// The timer thread only hands the work over; the work itself runs on the main queue.
void on_main_after(std::chrono::duration<double> delay, std::function<void()> work) {
    timer_thread::schedule_after(delay, [work = std::move(work)]() mutable { main_queue::async(std::move(work)); });
}
}  // namespace

// Virtual dispatch no longer reaches derived classes in a destructor, which the qualified call
// spells out. The weak references have expired by now, so stop must not rely on weak_self.
CVTIdleImapOperation::~CVTIdleImapOperation() { CVTIdleImapOperation::stop(); }

std::weak_ptr<CVTIdleImapOperation> CVTIdleImapOperation::weak_self() {
    return std::static_pointer_cast<CVTIdleImapOperation>(shared_self());
}

std::shared_ptr<ImapSession> CVTIdleImapOperation::session() const {
    std::lock_guard lock(mutex_);
    return session_;
}

std::shared_ptr<ImapIdleOperation> CVTIdleImapOperation::idleOperation() const {
    std::lock_guard lock(mutex_);
    return idle_operation_;
}

void CVTIdleImapOperation::cancel() {
    stop();
    CVTBaseOperation::cancel();
}

void CVTIdleImapOperation::run() {
    auto shadow = account_shadow;
    if (!shadow) return finish_error(data_error::missing_account);
    if (shadow->account_typex != account_type::gmail) {
        auto session = CVTImapUtility::imap_session(shadow->account_typex, shadow->mail, shadow->pswd);
        return start_idle(shadow, session, 0);
    }
    if (shadow->tokenData().empty()) return finish_error(gmail_error::missing_service);
    // The account's one authorizer: a token refresh here is shared with the account's Gmail requests.
    auto authorizer = CVTGoogleServiceCache::shared().authorizer(shadow->account_zguid);
    if (!authorizer) return finish_error(authorizer.error());
    (*authorizer)->access_token([weak = weak_self(), shadow](std::expected<std::string, GoogleError> token) {
        auto self = weak.lock();
        // The token can arrive long after it was asked for, when the operation has been cancelled
        // or has finished; no session may be opened then.
        if (!self || self->is_cancelled() || self->is_finished()) return;
        if (!token) return self->finish_error(token.error().error);
        auto session = CVTImapUtility::imap_session(shadow->account_typex, shadow->mail, *token);
        self->start_idle(shadow, session, 0);
    });
}

void CVTIdleImapOperation::start_idle(std::shared_ptr<CVTAccountShadow> shadow, std::shared_ptr<ImapSession> session,
                                      std::uint32_t last_known_uid) {
    if (is_cancelled() || is_finished()) return;  // a re-entry scheduled before the cancel
    // A missing session and a session that gives no IDLE operation both end in the same error.
    auto idle = session ? session->idle_operation(folder_id, last_known_uid) : nullptr;
    if (!idle) return finish_error(imap_error::missing_idle_op);
    {
        // The lock covers the two assignments alone. The mutex is not recursive, so a callback
        // that reached stop or session() while it was held would deadlock.
        std::lock_guard lock(mutex_);
        session_ = session;
        idle_operation_ = idle;
    }
    // A cancel that ran before the fields were set has nothing to stop: this round stops itself.
    if (is_cancelled()) return stop();
    auto weak = weak_self();
    // Set before start, so the first idling report cannot be missed. The operation owns the IDLE
    // object, so a strong capture here would form a cycle that keeps both alive.
    idle->on_idling = [weak, mail = shadow->mail] {
        auto self = weak.lock();
        if (!self) return;
        if (auto listener = self->idle_event_delegate.lock()) listener->idle_established(mail);
    };
    idle->start([weak, shadow, session](std::optional<CVTError> error) {
        if (auto self = weak.lock()) self->idle_finished(std::move(error), shadow, session);
    });
}

void CVTIdleImapOperation::idle_finished(std::optional<CVTError> error, std::shared_ptr<CVTAccountShadow> shadow,
                                         std::shared_ptr<ImapSession> session) {
    auto weak = weak_self();
    if (error) {
        // The operation stays unfinished during the delay, and if it is destroyed meanwhile the
        // error is dropped.
        on_main_after(error_finish_delay, [weak, error = *error] {
            if (auto self = weak.lock()) self->finish_error(error);
        });
        return;
    }
    // The server reported a change: the refresh cycle brings the mail in (only while it runs).
    if (!idle_event_delegate.expired()) {
        auto& hooks = CVTAccountsHooks::shared();
        // The hook may be unset; the refresh is then skipped but IDLE still resumes. Its outcome
        // is ignored, so a failed refresh does not end the loop.
        if (hooks.refresh_for_mail) hooks.refresh_for_mail(shadow->mail, [](std::optional<CVTError>) {});
    }
    // The session is reused, so the account's credentials are not fetched again for the next
    // round. A cancel within this second is caught by the check at the top of start_idle.
    on_main_after(reentry_delay, [weak, shadow, session] {
        if (auto self = weak.lock()) self->start_idle(shadow, session, 0);
    });
}

void CVTIdleImapOperation::stop() {
    std::shared_ptr<ImapSession> session;
    std::shared_ptr<ImapIdleOperation> idle;
    {
        std::lock_guard lock(mutex_);
        // Both fields are emptied under the lock, so a second stop, such as the destructor's after
        // a cancel, finds null and does nothing. The calls below work on the local copies with the
        // mutex released.
        session = std::exchange(session_, nullptr);
        idle = std::exchange(idle_operation_, nullptr);
    }
    if (idle) {
        idle->interrupt_idle();
        idle->cancel();
    }
    if (!session) return;
    session->cancel_all_operations();
    // The callback captures nothing, so it may run after this operation is gone.
    session->disconnect([](std::optional<CVTError> error) {
        if (error) log_verbose("disconnectOperation " + error->text());
    });
}

}  // namespace vantor
