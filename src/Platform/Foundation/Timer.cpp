#include "Timer.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "SharedObjects.h"
#include "ThreadPool.h"

namespace vantor {
namespace timer_thread {

using Clock = std::chrono::steady_clock;

struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::multimap<Clock::time_point, std::pair<std::uint64_t, std::function<void()>>> pending;
    std::uint64_t next_number = 1;
    bool stopping = false;
};

namespace {

void loop(const std::shared_ptr<State>& s) {
    std::unique_lock lock(s->mutex);
    while (!s->stopping) {
        if (s->pending.empty()) {
            s->wake.wait(lock);
            continue;
        }
        auto first = s->pending.begin();
        const Clock::time_point deadline = first->first;  // a copy: the entry may be cancelled while we wait
        if (Clock::now() < deadline) {
            s->wake.wait_until(lock, deadline);
            continue;
        }
        auto work = std::move(first->second.second);
        s->pending.erase(first);
        lock.unlock();
        work();
        work = nullptr;
        lock.lock();
    }
}

// The thread of one services, started with them on first use and stopped when they go; pending work is
// dropped then.
class TimerThread {
public:
    TimerThread() : thread_([state = state_] { loop(state); }) {}
    ~TimerThread() {
        decltype(state_->pending) dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->stopping = true;
            dropped.swap(state_->pending);
        }
        state_->wake.notify_one();
        // Work on the timer's own thread can hold the last reference to its services.
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
    TimerThread(const TimerThread&) = delete;
    TimerThread& operator=(const TimerThread&) = delete;

    const std::shared_ptr<State>& state() const { return state_; }

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::thread thread_;
};

}  // namespace

TimerId schedule_after(std::chrono::duration<double> delay, std::function<void()> work) {
    const auto& s = shared_object<TimerThread>().state();
    std::lock_guard lock(s->mutex);
    std::uint64_t number = s->next_number++;
    auto when = Clock::now() + std::chrono::duration_cast<Clock::duration>(delay);
    s->pending.emplace(when, std::make_pair(number, std::move(work)));
    s->wake.notify_one();
    return TimerId(s, number);
}

bool cancel(const TimerId& id) {
    auto s = id.owner_.lock();
    if (!s) return false;
    std::function<void()> dropped;  // destroyed outside the lock: it may own things that cancel timers too
    std::lock_guard lock(s->mutex);
    for (auto it = s->pending.begin(); it != s->pending.end(); ++it) {
        if (it->second.first == id.number_) {
            dropped = std::move(it->second.second);
            s->pending.erase(it);
            return true;
        }
    }
    return false;
}

}  // namespace timer_thread

void dispatch_after(std::chrono::duration<double> delay, std::function<void()> work) {
    timer_thread::schedule_after(delay, [work = std::move(work)]() mutable { dispatch_global(std::move(work)); });
}

}  // namespace vantor
