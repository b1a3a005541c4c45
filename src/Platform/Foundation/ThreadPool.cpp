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
}  // namespace

struct ThreadPool::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    int threads = 0;
    int idle = 0;
};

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
        if (state_->idle < static_cast<int>(state_->work.size()) && state_->threads < max_threads()) {
            ++state_->threads;
            spawn = true;
        }
    }
    if (spawn) {
        std::thread([this] { worker_loop(); }).detach();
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
