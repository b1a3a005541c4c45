/*
 * Blocks go into a list guarded by the mutex, and one pool task at a time empties it, so they
 * never overlap. async starts that task only when draining is false; sync goes through async and
 * waits on a promise. The shared State ties these steps together.
 */
#include "DispatchQueue.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

#include "OperationQueueState.h"
#include "ThreadPool.h"

namespace vantor {

struct DispatchQueue::State : std::enable_shared_from_this<DispatchQueue::State> {
    std::string label;
    std::mutex mutex;
    std::deque<std::function<void()>> blocks;
    bool draining = false;

    void drain() {
        for (;;) {
            std::function<void()> block;
            {
                std::lock_guard lock(mutex);
                if (blocks.empty()) {
                    // Cleared under the lock that saw the list empty; otherwise a block pushed in
                    // between would find draining still true and start no task.
                    draining = false;
                    return;
                }
                block = std::move(blocks.front());
                blocks.pop_front();
            }
            block();
        }
    }
};

DispatchQueue::DispatchQueue(std::string label) : state_(std::make_shared<State>()) {
    state_->label = std::move(label);
}

DispatchQueue::~DispatchQueue() = default;

const std::string& DispatchQueue::label() const { return state_->label; }

void DispatchQueue::async(std::function<void()> block) {
    bool start = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->blocks.push_back(std::move(block));
        if (!state_->draining) {
            state_->draining = true;
            start = true;
        }
    }
    // The task holds its own reference to State, so queued blocks still run after the
    // DispatchQueue is destroyed.
    if (start) dispatch_global([state = state_] { state->drain(); });
}

void DispatchQueue::sync(const std::function<void()>& block) {
    release_parked_queue_work();
    std::promise<void> done;
    async([&] {
        block();
        done.set_value();
    });
    ThreadPool::BlockedScope blocked;
    done.get_future().wait();
}

}  // namespace vantor
