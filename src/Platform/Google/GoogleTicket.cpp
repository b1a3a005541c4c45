/*
 * Lets a cancel from one thread meet a call that moves between exchanges and pauses on others. The
 * cancelled flag is set once and is checked under the same mutex that stores a task or timer, so
 * neither can slip in after a cancel.
 */
#include "GoogleTicket.h"

namespace vantor {

void GoogleTicket::cancel() {
    std::shared_ptr<UrlSessionTask> task;
    std::optional<timer_thread::TimerId> timer;
    std::function<void()> on_cancel;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        // Everything is taken out under the lock but stopped after it, because the callbacks may
        // come back to this ticket and the mutex is not recursive.
        task = std::move(task_);
        timer = timer_;
        timer_.reset();
        on_cancel = std::move(on_cancel_);
    }
    if (task) task->cancel();
    // Only a pause that had not ended yet is ours to complete; otherwise its work is running and sees the flag.
    if (timer && timer_thread::cancel(*timer) && on_cancel) on_cancel();
}

bool GoogleTicket::is_cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool GoogleTicket::attach(const std::shared_ptr<UrlSessionTask>& task) {
    std::lock_guard lock(mutex_);
    if (cancelled_) return false;
    task_ = task;
    return true;
}

// The timer is armed while the lock is held, so a cancel comes either before it and prevents the
// pause, or after it and finds the timer to stop.
bool GoogleTicket::schedule(std::chrono::duration<double> delay, std::function<void()> work,
                            std::function<void()> on_cancel) {
    std::lock_guard lock(mutex_);
    if (cancelled_) return false;
    task_.reset();
    on_cancel_ = std::move(on_cancel);
    timer_ = timer_thread::schedule_after(delay, std::move(work));
    return true;
}

void GoogleTicket::clear() {
    std::lock_guard lock(mutex_);
    task_.reset();
    timer_.reset();
    on_cancel_ = nullptr;
}

void GoogleTicketSlot::hold(std::shared_ptr<GoogleTicket> ticket) {
    bool cancelled;
    {
        std::lock_guard lock(mutex_);
        ticket_ = ticket;
        // Whichever of hold() and cancel() takes the lock second sees what the other left. Both
        // may then cancel the ticket, which is harmless because its second cancel returns early.
        cancelled = cancel_requested_;
    }
    if (cancelled && ticket) ticket->cancel();
}

void GoogleTicketSlot::cancel() {
    std::shared_ptr<GoogleTicket> sent;
    {
        std::lock_guard lock(mutex_);
        cancel_requested_ = true;
        sent = ticket_;
    }
    if (sent) sent->cancel();
}

bool GoogleTicketSlot::cancel_requested() const {
    std::lock_guard lock(mutex_);
    return cancel_requested_;
}

std::shared_ptr<GoogleTicket> GoogleTicketSlot::ticket() const {
    std::lock_guard lock(mutex_);
    return ticket_;
}

}  // namespace vantor
