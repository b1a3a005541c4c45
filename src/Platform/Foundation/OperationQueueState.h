#pragma once
// Internal to the operation queue: the shared state that queued operations point back to.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory_resource>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Operation.h"
#include "OperationQueue.h"
#include "ThreadPool.h"

namespace vantor {

// Sends work parked on this thread to the pool before the thread blocks waiting for something.
void release_parked_queue_work();
// Whether the queue work this thread runs holds the queue, so that it stays alive until the work returns.
bool queue_held_by_this_thread(const OperationQueueState* queue);

// Every step costs the same whatever the queue holds: each operation keeps its place in the list (removed in
// constant time when it finishes), and only operations that may be ready are looked at when a slot frees.
struct OperationQueueState : std::enable_shared_from_this<OperationQueueState> {
    std::string name;
    QueueTarget target = QueueTarget::pool;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    // Threads blocked on changed: until the queue is empty, or until some operations have finished. Nobody
    // is woken when nobody waits for what just happened.
    int empty_waiters = 0;
    int finish_waiters = 0;
    int max_concurrent = -1;
    int running = 0;
    std::uint64_t next_sequence = 0;
    // A slot's sequence: the priority's rank above this many bits of order added.
    static constexpr int priority_shift = 58;
    // Queued or running, in the order added: linked through each operation's slot.
    Operation* head = nullptr;
    Operation* tail = nullptr;
    std::size_t count = 0;
    // Map nodes come from here: the map is only touched under the lock, and reusing nodes saves an
    // allocation whenever an operation has to wait for a free slot.
    std::pmr::unsynchronized_pool_resource nodes;
    // Not started and maybe ready, by priority and then order added. An operation found waiting for a dependency leaves it and
    // comes back when its readiness changes, so a long chain is not rescanned on every step.
    std::pmr::map<std::uint64_t, Operation*> candidates{&nodes};
    // A queue with work keeps itself alive until the work is done, whoever dropped the queue object.
    std::shared_ptr<OperationQueueState> keep_alive;

    // Adds count operations, the i-th given by at(i).
    void add(std::size_t count, const std::function<std::shared_ptr<Operation>(std::size_t)>& at);
    // Operations taken to start: usually one, so only the rare extra ones need a list.
    struct Startable {
        std::shared_ptr<Operation> first;
        std::vector<std::shared_ptr<Operation>> more;
    };
    void pump();
    void take_startable(Startable& startable);  // under the lock
    void start(Startable& startable);
    void readiness_changed(Operation* op);
    // Dependents of a finished operation that wait on this same queue; looked at under the finish's lock, and
    // a reference one of them starts with is taken from here.
    using Dependents = InlineFirstList<std::shared_ptr<Operation>>;
    void operation_finished(Operation* op, Dependents* dependents = nullptr);
    // Under the lock: an operation whose readiness may have changed starts, or waits among the candidates.
    // owned: a reference to it the caller gives up, if it starts.
    void consider(Operation* op, Startable& startable, std::shared_ptr<Operation>* owned = nullptr);
    bool slot_free() const { return max_concurrent < 0 || running < max_concurrent; }
    void take_to_start(Operation* op, Startable& startable, std::shared_ptr<Operation>* owned = nullptr);
    void link(std::shared_ptr<Operation> op);
    std::shared_ptr<Operation> unlink(Operation* op);
    // Under the lock: the operation is finished and no longer counted among this queue's operations.
    bool has_let_go(const Operation& op) const {
        return op.is_finished() && !(op.queued_on_.load(std::memory_order_acquire) == this && op.queue_slot_.queued);
    }
    // Blocks until done() holds; done runs under the lock. until_empty: done only holds once the queue is empty.
    template <class Done>
    void wait(bool until_empty, Done done) {
        ThreadPool::BlockedScope blocked;
        std::unique_lock lock(mutex);
        int& count = until_empty ? empty_waiters : finish_waiters;
        ++count;
        changed.wait(lock, done);
        --count;
    }
};

}  // namespace vantor
