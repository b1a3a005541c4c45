#include "ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <deque>
#include <mutex>
#include <thread>

#include "SharedObjects.h"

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
// How long the caller of concurrent_perform looks for its helpers' end before it sleeps.
constexpr auto k_join_spin = std::chrono::microseconds(250);
}  // namespace

// Shared by the pool and its workers, so a worker outlives the pool that made it.
struct ThreadPool::State : std::enable_shared_from_this<State> {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    int threads = 0;
    int idle = 0;
    int blocked = 0;       // workers waiting for other pool work
    bool closing = false;  // the pool is gone: workers leave once no work is left

    // Under the lock: whether queued work lacks a thread and the pool may add one.
    bool needs_thread() const {
        return idle < static_cast<int>(work.size()) && threads - blocked < max_threads();
    }

    void spawn_worker();
    void worker_loop();
    void set_blocked(bool now_blocked);
};

namespace {
thread_local ThreadPool::State* tl_pool = nullptr;  // the pool of a worker thread
}  // namespace

int ThreadPool::thread_limit() { return max_threads(); }

ThreadPool::BlockedScope::BlockedScope() : state_(tl_pool) {
    if (state_) state_->set_blocked(true);
}

ThreadPool::BlockedScope::~BlockedScope() {
    if (state_) state_->set_blocked(false);
}

void ThreadPool::State::set_blocked(bool now_blocked) {
    bool spawn = false;
    {
        std::lock_guard lock(mutex);
        blocked += now_blocked ? 1 : -1;
        // Work queued behind this worker may be what it waits for.
        if (now_blocked && needs_thread()) {
            ++threads;
            spawn = true;
        }
    }
    if (spawn) spawn_worker();
}

void ThreadPool::State::spawn_worker() {
    std::thread([state = shared_from_this()] {
        tl_pool = state.get();
        state->worker_loop();
    }).detach();
}

ThreadPool& ThreadPool::shared() { return shared_object<ThreadPool>(); }

ThreadPool::ThreadPool() : state_(std::make_shared<State>()) {}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(state_->mutex);
        state_->closing = true;
    }
    state_->wake.notify_all();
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
        state_->spawn_worker();
    } else {
        state_->wake.notify_one();
    }
}

int ThreadPool::thread_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->threads;
}

void ThreadPool::State::worker_loop() {
    std::unique_lock lock(mutex);
    for (;;) {
        if (work.empty()) {
            ++idle;
            bool got = wake.wait_for(lock, kIdleExit, [this] { return !work.empty() || closing; });
            --idle;
            if (!got || work.empty()) {
                --threads;
                return;
            }
        }
        auto item = std::move(work.front());
        work.pop_front();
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

namespace {
// Shared by the caller and its helpers: a helper that starts after every item is taken finds nothing to do
// and never touches the work, which only lives as long as the caller waits.
struct Perform {
    std::size_t count;
    const std::function<void(std::size_t)>* work;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    // Raised under the mutex, so the wait below cannot miss the last; read without it while the caller looks.
    std::atomic<std::size_t> done{0};
    std::exception_ptr failure;

    void run_items() {
        for (;;) {
            auto item = next.fetch_add(1);
            if (item >= count) return;
            std::exception_ptr thrown;
            try {
                (*work)(item);
            } catch (...) {
                thrown = std::current_exception();
            }
            std::lock_guard lock(mutex);
            if (thrown && !failure) failure = thrown;
            if (done.fetch_add(1, std::memory_order_release) + 1 == count) finished.notify_all();
        }
    }
};
}  // namespace

void concurrent_perform(std::size_t count, const std::function<void(std::size_t)>& work) {
    if (count == 0) return;
    auto perform = std::make_shared<Perform>();
    perform->count = count;
    perform->work = &work;
    // Read once: each call reads the online processors from /sys.
    static const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    auto helpers = std::min<std::size_t>(count - 1, cores - 1);
    try {
        for (std::size_t i = 0; i < helpers; ++i) dispatch_global([perform] { perform->run_items(); });
    } catch (...) {
        // No thread for another helper: the caller runs what is left, and waits for the helpers already
        // running before it leaves, since they use the work.
    }
    perform->run_items();
    // The helpers' last items are usually a fraction of a millisecond from their end, less than a sleeping
    // thread takes to be woken: the caller looks for a while before it sleeps, yielding its core each time to
    // any helper waiting for one.
    auto until = std::chrono::steady_clock::now() + k_join_spin;
    while (perform->done.load(std::memory_order_acquire) < count && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    std::unique_lock lock(perform->mutex);
    perform->finished.wait(lock, [&] { return perform->done == count; });
    if (perform->failure) std::rethrow_exception(perform->failure);
}

}  // namespace vantor
