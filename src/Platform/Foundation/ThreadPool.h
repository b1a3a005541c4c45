#pragma once
#include <cstddef>
#include <functional>
#include <memory>

namespace vantor {

// A pool of worker threads that grows when every worker is busy (work items may block on each other, as
// operations waiting for the network or the store do), up to a few threads per core, and lets idle workers go
// after a few seconds. Workers waiting for other pool work (BlockedScope) do not count towards that cap, so
// the work they wait for always finds a thread. The services hold one; work queued when it goes still runs.
class ThreadPool {
public:
    struct State;

    // The pool of the current services.
    static ThreadPool& shared();
    ThreadPool();
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void submit(std::function<void()> work);
    int thread_count() const;
    // Threads the pool grows to when none of them waits for other pool work.
    static int thread_limit();

    // Held by a pool worker while it blocks until other pool work has run; on any other thread it does
    // nothing.
    class BlockedScope {
    public:
        BlockedScope();
        ~BlockedScope();
        BlockedScope(const BlockedScope&) = delete;
        BlockedScope& operator=(const BlockedScope&) = delete;

    private:
        State* state_;  // the pool of the worker that waits, or nothing
    };

private:
    std::shared_ptr<State> state_;
};

// Runs work on the shared pool ("a global queue").
inline void dispatch_global(std::function<void()> work) { ThreadPool::shared().submit(std::move(work)); }

// Runs work(0) .. work(count - 1) side by side on the shared pool and the calling thread, and returns once all
// have run; the caller takes items itself, so it never waits for a thread the pool has yet to give. The first
// exception an item throws is thrown here once every item has ended.
void concurrent_perform(std::size_t count, const std::function<void(std::size_t)>& work);

}  // namespace vantor
