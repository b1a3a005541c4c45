#include "ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <deque>
#include <mutex>
#include <thread>

namespace vantor {

namespace {
// Bounded to a few threads per core: enough for work that blocks on the network or the store, without a
// thread per queued item under bursts.
int max_threads() {
    static const int limit = std::max(16, 4 * static_cast<int>(std::thread::hardware_concurrency()));
    return limit;
}
// Idle workers leave soon, so an idle client keeps few threads.
constexpr auto kIdleExit = std::chrono::seconds(3);
thread_local bool tl_pool_worker = false;
}  // namespace

struct ThreadPool::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    int threads = 0;
    int idle = 0;
    int blocked = 0;  // workers waiting for other pool work

    // Under the lock: whether queued work lacks a thread and the pool may add one.
    bool needs_thread() const {
        return idle < static_cast<int>(work.size()) && threads - blocked < max_threads();
    }
};

int ThreadPool::thread_limit() { return max_threads(); }

ThreadPool::BlockedScope::BlockedScope() : active_(tl_pool_worker) {
    if (active_) shared().set_blocked(true);
}

ThreadPool::BlockedScope::~BlockedScope() {
    if (active_) shared().set_blocked(false);
}

void ThreadPool::set_blocked(bool blocked) {
    bool spawn = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->blocked += blocked ? 1 : -1;
        // Work queued behind this worker may be what it waits for.
        if (blocked && state_->needs_thread()) {
            ++state_->threads;
            spawn = true;
        }
    }
    if (spawn) spawn_worker();
}

void ThreadPool::spawn_worker() {
    std::thread([this] {
        tl_pool_worker = true;
        worker_loop();
    }).detach();
}

ThreadPool& ThreadPool::shared() {
    // Never destroyed: detached workers may still wait on it while the process exits.
    static ThreadPool* pool = [] {
        auto* p = new ThreadPool();
        p->state_ = new State();
        return p;
    }();
    return *pool;
}

void ThreadPool::submit(std::function<void()> work) {
    bool spawn = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->work.push_back(std::move(work));
        if (state_->needs_thread()) {
            ++state_->threads;
            spawn = true;
        }
    }
    if (spawn) {
        spawn_worker();
    } else {
        state_->wake.notify_one();
    }
}

int ThreadPool::thread_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->threads;
}

void ThreadPool::worker_loop() {
    std::unique_lock lock(state_->mutex);
    for (;;) {
        if (state_->work.empty()) {
            ++state_->idle;
            bool got = state_->wake.wait_for(lock, kIdleExit, [this] { return !state_->work.empty(); });
            --state_->idle;
            if (!got) {
                --state_->threads;
                return;
            }
        }
        auto item = std::move(state_->work.front());
        state_->work.pop_front();
        lock.unlock();
        try {
            item();
        } catch (const std::exception& error) {
            // Work must not throw this far; losing one item is better than ending the process.
            std::fprintf(stderr, "uncaught exception in pool work: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "uncaught exception in pool work\n");
        }
        item = nullptr;  // release captures outside the lock
        lock.lock();
    }
}

}  // namespace vantor
