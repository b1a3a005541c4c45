#include "Timer.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "ThreadPool.h"

namespace vantor {
namespace timer_thread {

namespace {
using Clock = std::chrono::steady_clock;

struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::multimap<Clock::time_point, std::pair<TimerId, std::function<void()>>> pending;
    TimerId next_id = 1;
    bool started = false;
};

State& state() {
    static auto* s = new State();  // never destroyed: the thread is detached
    return *s;
}

void loop() {
    auto& s = state();
    std::unique_lock lock(s.mutex);
    for (;;) {
        if (s.pending.empty()) {
            s.wake.wait(lock);
            continue;
        }
        auto first = s.pending.begin();
        const Clock::time_point deadline = first->first;  // a copy: the entry may be cancelled while we wait
        if (Clock::now() < deadline) {
            s.wake.wait_until(lock, deadline);
            continue;
        }
        auto work = std::move(first->second.second);
        s.pending.erase(first);
        lock.unlock();
        work();
        work = nullptr;
        lock.lock();
    }
}
}  // namespace

TimerId schedule_after(std::chrono::duration<double> delay, std::function<void()> work) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.started) {
        s.started = true;
        std::thread(loop).detach();
    }
    TimerId id = s.next_id++;
    auto when = Clock::now() + std::chrono::duration_cast<Clock::duration>(delay);
    s.pending.emplace(when, std::make_pair(id, std::move(work)));
    s.wake.notify_one();
    return id;
}

bool cancel(TimerId id) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    for (auto it = s.pending.begin(); it != s.pending.end(); ++it) {
        if (it->second.first == id) {
            s.pending.erase(it);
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
