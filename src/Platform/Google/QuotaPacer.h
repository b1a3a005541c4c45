#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "Platform/Foundation/Timer.h"

namespace vantor {

// The units an account has spent within the moving window. A call holds its units from the moment it is sent
// until one window after its answer came back: the server charged it somewhere in between, so whatever the
// server still counts, this still holds, and keeping the sum within capacity keeps the server's own moving
// sum within it too, whatever the latency.
class QuotaWindow {
public:
    using Clock = std::chrono::steady_clock;
    using Id = std::uint64_t;

    QuotaWindow(int capacity, std::chrono::duration<double> window) : capacity_(capacity), window_(std::chrono::duration_cast<Clock::duration>(window)) {}

    int capacity() const { return capacity_; }
    // Units held at `now`: in flight, or answered less than a window ago.
    int held(Clock::time_point now);
    // Whether a call of `units` may go now. One costing more than the capacity goes only into an empty window.
    bool fits(int units, Clock::time_point now);
    // Holds the units of a call sent now, until released.
    Id take(int units);
    // The call was answered (or failed) at `now`: its units drop out one window later.
    void release(Id id, Clock::time_point now);
    // When `units` will fit if nothing else is sent; nothing when only an answer still to come can make room.
    std::optional<Clock::time_point> room_at(int units, Clock::time_point now);

private:
    struct Held {
        int units = 0;
        std::optional<Clock::time_point> expires;  // empty while in flight
    };
    void prune(Clock::time_point now);

    int capacity_;
    Clock::duration window_;
    std::map<Id, Held> held_;
    Id next_id_ = 1;
};

// Keeps one account's calls within its quota: a call is sent once the window has room for its units, in the
// order asked; a call that must wait is started later from a timer (or from the answer that frees room), so
// no thread ever waits for quota.
class QuotaPacer : public std::enable_shared_from_this<QuotaPacer> {
    struct Private {};

public:
    // Held by a call from its send until its answer; release() (or dropping the last reference) frees it.
    class Lease {
    public:
        Lease(std::weak_ptr<QuotaPacer> pacer, QuotaWindow::Id id) : pacer_(std::move(pacer)), id_(id) {}
        ~Lease() { release(); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        void release();

    private:
        std::weak_ptr<QuotaPacer> pacer_;
        QuotaWindow::Id id_;
        std::once_flag released_;
    };
    using Send = std::function<void(std::shared_ptr<Lease>)>;

    static std::shared_ptr<QuotaPacer> make(int capacity, std::chrono::duration<double> window = std::chrono::seconds(1));
    QuotaPacer(Private, int capacity, std::chrono::duration<double> window);
    ~QuotaPacer();

    int capacity() const { return capacity_; }
    // Runs send with the call's lease once `units` fit: at once on this thread when nothing waits and there is
    // room, else later on the pool. A call that costs nothing is never held back (its lease is empty).
    void acquire(int units, Send send);

private:
    struct Waiting {
        int units;
        Send send;
    };
    void release(QuotaWindow::Id id);
    // Starts what now fits, in order; returns the calls to run outside the lock.
    std::deque<std::function<void()>> admit_locked(QuotaWindow::Clock::time_point now);
    void wake();

    const int capacity_;
    std::mutex mutex_;
    QuotaWindow window_;
    std::deque<Waiting> waiting_;
    std::optional<timer_thread::TimerId> timer_;
};

}  // namespace vantor
