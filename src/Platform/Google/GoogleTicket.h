#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Platform/Foundation/Timer.h"
#include "Platform/Foundation/UrlSession.h"

namespace vantor {

// The handle of a call in flight, through its retries. cancel() stops the exchange under way or the pause
// before the next try; the call then completes with a cancellation error.
class GoogleTicket {
public:
    void cancel();
    bool is_cancelled() const;

    // Used by the client: the exchange now running (false when cancelled already: do not resume it).
    bool attach(const std::shared_ptr<UrlSessionTask>& task);
    // A pause before the next try; on_cancel runs instead of work when the ticket is cancelled meanwhile.
    bool schedule(std::chrono::duration<double> delay, std::function<void()> work, std::function<void()> on_cancel);
    // Drops what the ticket holds once the call has completed.
    void clear();

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::shared_ptr<UrlSessionTask> task_;
    std::optional<timer_thread::TimerId> timer_;
    std::function<void()> on_cancel_;
};

// The call an operation has in flight: a cancel stops it, also when it comes before the call was sent.
class GoogleTicketSlot {
public:
    // Keeps the ticket; a cancel that came first stops it at once.
    void hold(std::shared_ptr<GoogleTicket> ticket);
    // Stops the held ticket, and any held later.
    void cancel();
    std::shared_ptr<GoogleTicket> ticket() const;
    // Whether the owner cancelled: a cancellation reply is then its own doing, and the owner finishes itself.
    bool cancel_requested() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<GoogleTicket> ticket_;
    bool cancel_requested_ = false;
};

}  // namespace vantor
