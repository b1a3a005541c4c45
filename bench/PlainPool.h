/*
 * Runs submitted callables on worker threads that take them from one mutex-guarded deque, oldest
 * first; destruction lets the workers empty the deque before joining them.
 */
#pragma once
// The baseline of the operation benchmarks: a fixed pool of threads over one locked queue, with no
// operations, dependencies or observers.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace bench {

class PlainPool {
public:
    // hardware_concurrency() may return 0 when the count is unknown; the maximum still gives two
    // workers then.
    explicit PlainPool(unsigned threads = std::max(2u, std::thread::hardware_concurrency())) {
        for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { loop(); });
    }
    ~PlainPool() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (auto& w : workers_) w.join();
    }
    void submit(std::function<void()> work) {
        {
            std::lock_guard lock(mutex_);
            work_.push_back(std::move(work));
        }
        wake_.notify_one();
    }

private:
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || !work_.empty(); });
            // Reached with an empty deque only once stop_ is set; with three items left at
            // shutdown, workers keep looping until all three are taken.
            if (work_.empty()) return;
            auto item = std::move(work_.front());
            work_.pop_front();
            // Released while the item runs, so other workers can proceed and the item itself can
            // call submit(), which locks this non-recursive mutex.
            lock.unlock();
            item();
            lock.lock();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> work_;
    std::vector<std::thread> workers_;
    bool stop_ = false;
};

}  // namespace bench
