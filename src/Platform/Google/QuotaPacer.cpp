/*
 * Limits the units in use over a sliding window. A call holds its units from admission until one
 * window after its lease is released. Calls that do not fit queue in order, and are admitted when
 * a release or a timer finds room. QuotaWindow does the arithmetic without locking; QuotaPacer
 * guards it with its mutex and starts sends only outside that lock or on the pool.
 */
#include "QuotaPacer.h"

#include <algorithm>
#include <vector>

#include "Platform/Foundation/ThreadPool.h"

namespace vantor {

void QuotaWindow::prune(Clock::time_point now) {
    // Entries without an expiry belong to calls still in flight and are kept however old they are.
    std::erase_if(held_, [&](const auto& entry) { return entry.second.expires && *entry.second.expires <= now; });
}

int QuotaWindow::held(Clock::time_point now) {
    prune(now);
    int sum = 0;
    for (const auto& [id, entry] : held_) sum += entry.units;
    return sum;
}

bool QuotaWindow::fits(int units, Clock::time_point now) {
    int used = held(now);
    // A call larger than the whole capacity could never fit beside others, so it is let through
    // once nothing is held; otherwise it would block the queue forever.
    if (units > capacity_) return used == 0;
    return used + units <= capacity_;
}

QuotaWindow::Id QuotaWindow::take(int units) {
    Id id = next_id_++;
    held_.emplace(id, Held{units, std::nullopt});
    return id;
}

void QuotaWindow::release(Id id, Clock::time_point now) {
    auto it = held_.find(id);
    // A second release must not push the expiry further out, and an unknown id is ignored.
    if (it == held_.end() || it->second.expires) return;
    it->second.expires = now + window_;
}

// Finds the earliest time the units fit, or nothing if that depends on a call still in flight.
// With capacity 100, 50 in flight and 20 then 30 expiring, a call for 30 may see at most 70 held:
// the first expiry leaves 80, the second leaves 50, so the second time is returned.
std::optional<QuotaWindow::Clock::time_point> QuotaWindow::room_at(int units, Clock::time_point now) {
    if (fits(units, now)) return now;
    int in_flight = 0;
    std::vector<std::pair<Clock::time_point, int>> expiring;
    for (const auto& [id, entry] : held_) {
        if (entry.expires) expiring.emplace_back(*entry.expires, entry.units);
        else in_flight += entry.units;
    }
    int allowed = units > capacity_ ? 0 : capacity_ - units;
    if (in_flight > allowed) return std::nullopt;
    std::sort(expiring.begin(), expiring.end());
    int still = in_flight;
    for (const auto& entry : expiring) still += entry.second;
    for (const auto& [expires, held_units] : expiring) {
        still -= held_units;
        if (still <= allowed) return expires;
    }
    return std::nullopt;  // not reached: with every released call gone, only the in-flight ones are left
}

void QuotaPacer::Lease::release() {
    std::call_once(released_, [this] {
        // The lease holds the pacer weakly, so one that outlives it releases nothing.
        if (auto pacer = pacer_.lock()) pacer->release(id_);
    });
}

std::shared_ptr<QuotaPacer> QuotaPacer::make(int capacity, std::chrono::duration<double> window) {
    return std::make_shared<QuotaPacer>(Private{}, capacity, window);
}

QuotaPacer::QuotaPacer(Private, int capacity, std::chrono::duration<double> window)
    : capacity_(capacity), window_(capacity, window) {}

QuotaPacer::~QuotaPacer() {
    if (timer_) timer_thread::cancel(*timer_);
}

void QuotaPacer::acquire(int units, Send send) {
    // A call that costs nothing skips the queue and gets a null lease.
    if (units <= 0) return send(nullptr);
    std::shared_ptr<Lease> lease;
    {
        std::lock_guard lock(mutex_);
        auto now = QuotaWindow::Clock::now();
        // A newcomer queues behind those already waiting even if it would fit, so small calls
        // cannot keep overtaking a large one.
        if (!waiting_.empty() || !window_.fits(units, now)) {
            waiting_.push_back({units, std::move(send)});
            for (auto& start : admit_locked(now)) dispatch_global(std::move(start));
            return;
        }
        lease = std::make_shared<Lease>(weak_from_this(), window_.take(units));
    }
    // Runs on the caller's thread after the lock is gone, since a send that releases its lease at
    // once would lock the same mutex again.
    send(std::move(lease));
}

void QuotaPacer::release(QuotaWindow::Id id) {
    std::deque<std::function<void()>> ready;
    {
        std::lock_guard lock(mutex_);
        auto now = QuotaWindow::Clock::now();
        window_.release(id, now);
        ready = admit_locked(now);
    }
    for (auto& start : ready) dispatch_global(std::move(start));
}

void QuotaPacer::wake() {
    std::deque<std::function<void()>> ready;
    {
        std::lock_guard lock(mutex_);
        // This timer has already fired, so its id is forgotten before admit_locked() would try to
        // cancel it.
        timer_.reset();
        ready = admit_locked(QuotaWindow::Clock::now());
    }
    for (auto& start : ready) dispatch_global(std::move(start));
}

// Must be called with the mutex held. It takes units for each call it admits and returns their
// starts for the caller to dispatch, stopping at the first that does not fit.
std::deque<std::function<void()>> QuotaPacer::admit_locked(QuotaWindow::Clock::time_point now) {
    std::deque<std::function<void()>> ready;
    while (!waiting_.empty() && window_.fits(waiting_.front().units, now)) {
        auto lease = std::make_shared<Lease>(weak_from_this(), window_.take(waiting_.front().units));
        ready.push_back([send = std::move(waiting_.front().send), lease = std::move(lease)]() mutable { send(std::move(lease)); });
        waiting_.pop_front();
    }
    // The head of the queue or the held units may have changed, so the old wake-up time is
    // replaced.
    if (timer_) {
        timer_thread::cancel(*timer_);
        timer_.reset();
    }
    if (waiting_.empty()) return ready;
    // Otherwise an answer still to come wakes the queue through release().
    if (auto at = window_.room_at(waiting_.front().units, now)) {
        // The extra millisecond makes sure the entry has expired when the queue is looked at
        // again.
        auto delay = std::chrono::duration<double>(*at - now) + std::chrono::milliseconds(1);
        timer_ = timer_thread::schedule_after(delay, [weak = weak_from_this()] {
            // The timer thread only hands over: admitting may start sends.
            dispatch_global([weak] {
                if (auto self = weak.lock()) self->wake();
            });
        });
    }
    return ready;
}

}  // namespace vantor
