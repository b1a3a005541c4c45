#pragma once
#include <functional>

namespace vantor {

// A process-wide pool of worker threads that grows when every worker is busy (work items may block on
// each other, as operations waiting for the network or the store do), up to a few threads per core, and
// lets idle workers go after a few seconds.
class ThreadPool {
public:
    static ThreadPool& shared();
    void submit(std::function<void()> work);
    int thread_count() const;

private:
    ThreadPool() = default;
    void worker_loop();
    struct State;
    State* state_ = nullptr;
};

// Runs work on the shared pool ("a global queue").
inline void dispatch_global(std::function<void()> work) { ThreadPool::shared().submit(std::move(work)); }

}  // namespace vantor
