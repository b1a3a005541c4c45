#include "OperationQueue.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "MainQueue.h"
#include "OperationQueueState.h"
#include "ThreadPool.h"
#include "SharedObjects.h"

namespace vantor {

namespace {
// Starts one operation of a queue; small enough that handing it on costs one allocation.
struct StartOperation {
    // Null when parked behind work of the same queue: the running work holds the queue for it.
    std::shared_ptr<OperationQueueState> queue;
    std::shared_ptr<Operation> op;
};

void start_operation(OperationQueueState& queue, const std::shared_ptr<Operation>& op) {
    if (op->is_finished()) {
        queue.operation_finished(op.get());
        return;
    }
    op->start();
}

// Work that a queue hands on while this pool thread runs queue work: when the operation this thread is
// starting has already finished (its start is only unwinding), the next link of a chain runs right here
// afterwards instead of waking another thread for every step. Anything else goes to the pool, so work that
// blocks after handing something on can never wait for its own parked item. At most one item is parked.
struct HandOff {
    std::optional<StartOperation> parked;
    Operation* current = nullptr;
    std::shared_ptr<OperationQueueState> queue;  // the queue of the operation being started
};
thread_local HandOff* tl_hand_off = nullptr;

void run_queue_work(StartOperation work) {
    HandOff hand_off;
    struct Scope {
        HandOff* outer;
        ~Scope() {
            release_parked_queue_work();  // only left over when work threw
            tl_hand_off = outer;
        }
    } scope{std::exchange(tl_hand_off, &hand_off)};
    hand_off.queue = std::move(work.queue);
    std::shared_ptr<Operation> op = std::move(work.op);
    for (;;) {
        hand_off.current = op.get();
        start_operation(*hand_off.queue, op);
        if (!hand_off.parked) break;
        StartOperation next = std::move(*hand_off.parked);
        hand_off.parked.reset();
        // The finished one is let go here, before the next starts; a chain's next link keeps the queue held.
        op = std::move(next.op);
        if (next.queue) hand_off.queue = std::move(next.queue);
    }
}

void submit_to_pool(OperationQueueState& queue, std::shared_ptr<Operation> op) {
    if (tl_hand_off && !tl_hand_off->parked && tl_hand_off->current && tl_hand_off->current->is_finished()) {
        bool same_queue = tl_hand_off->queue.get() == &queue;
        tl_hand_off->parked.emplace(
            StartOperation{same_queue ? nullptr : queue.shared_from_this(), std::move(op)});
        return;
    }
    dispatch_global([work = StartOperation{queue.shared_from_this(), std::move(op)}]() mutable {
        run_queue_work(std::move(work));
    });
}
}  // namespace

bool queue_held_by_this_thread(const OperationQueueState* queue) {
    return tl_hand_off && queue && tl_hand_off->queue.get() == queue;
}

void release_parked_queue_work() {
    if (!tl_hand_off || !tl_hand_off->parked) return;
    StartOperation parked = std::move(*tl_hand_off->parked);
    tl_hand_off->parked.reset();
    if (!parked.queue) parked.queue = tl_hand_off->queue;
    dispatch_global([work = std::move(parked)]() mutable { run_queue_work(std::move(work)); });
}

void OperationQueueState::link(std::shared_ptr<Operation> op) {
    Operation* raw = op.get();
    auto& slot = raw->queue_slot_;
    slot.held = std::move(op);
    slot.prev = tail;
    slot.next = nullptr;
    (tail ? tail->queue_slot_.next : head) = raw;
    tail = raw;
    // Higher priorities sort first in the top bits; within one priority the order added decides.
    int priority = std::clamp(static_cast<int>(raw->queue_priority()), static_cast<int>(QueuePriority::very_low),
                              static_cast<int>(QueuePriority::very_high));
    auto rank = static_cast<std::uint64_t>(static_cast<int>(QueuePriority::very_high) - priority);
    slot.sequence = (rank << priority_shift) | next_sequence++;
    slot.queued = true;
    ++count;
}

std::shared_ptr<Operation> OperationQueueState::unlink(Operation* op) {
    auto& slot = op->queue_slot_;
    (slot.prev ? slot.prev->queue_slot_.next : head) = slot.next;
    (slot.next ? slot.next->queue_slot_.prev : tail) = slot.prev;
    slot.prev = slot.next = nullptr;
    slot.queued = false;
    --count;
    return std::move(slot.held);
}

void OperationQueueState::add(std::size_t count_to_add,
                              const std::function<std::shared_ptr<Operation>(std::size_t)>& at) {
    Startable startable;
    {
        std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < count_to_add; ++i) {
            auto op = at(i);
            if (!op) continue;
            bool ready;
            {
                std::lock_guard op_lock(op->mutex_);
                if (!op->queue_.expired() || op->is_finished()) continue;  // queued once, ever
                op->queue_ = weak_from_this();
                op->queued_on_.store(this, std::memory_order_release);
                ready = op->ready_locked();
            }
            Operation* raw = op.get();
            link(std::move(op));
            // One waiting for a dependency is not looked at until its readiness changes: queueing a long
            // chain then costs nothing per waiting link. Its queue is set above, so a dependency finishing
            // from now on reaches readiness_changed, which waits for this lock.
            if (ready) {
                auto& slot = raw->queue_slot_;
                slot.candidate = true;
                candidates.emplace_hint(candidates.end(), slot.sequence, raw);
            }
        }
        if (count > 0) keep_alive = shared_from_this();
        take_startable(startable);
    }
    start(startable);
}

void OperationQueueState::pump() {
    Startable startable;
    {
        std::lock_guard lock(mutex);
        take_startable(startable);
    }
    start(startable);
}

void OperationQueueState::take_to_start(Operation* op, Startable& startable, std::shared_ptr<Operation>* owned) {
    op->started_by_queue_.store(true, std::memory_order_release);
    ++running;
    auto ref = owned ? std::move(*owned) : op->queue_slot_.held;
    if (!startable.first) {
        startable.first = std::move(ref);
    } else {
        startable.more.push_back(std::move(ref));
    }
}

void OperationQueueState::take_startable(Startable& startable) {
    for (auto it = candidates.begin(); it != candidates.end() && slot_free();) {
        Operation* op = it->second;
        op->queue_slot_.candidate = false;
        it = candidates.erase(it);
        if (op->is_ready()) take_to_start(op, startable);  // otherwise back once its readiness changes
    }
}

void OperationQueueState::consider(Operation* op, Startable& startable, std::shared_ptr<Operation>* owned) {
    auto& slot = op->queue_slot_;
    // Its own start announces readiness too: nothing new to run then.
    if (!slot.queued || slot.candidate || op->started_by_queue_.load(std::memory_order_relaxed)) return;
    // Next in line with a slot free (a chain's next link): it starts without passing through the candidates.
    if (slot_free() && (candidates.empty() || slot.sequence < candidates.begin()->first)) {
        if (op->is_ready()) take_to_start(op, startable, owned);
        return;
    }
    slot.candidate = true;
    candidates.emplace(slot.sequence, op);
}

void OperationQueueState::start(Startable& startable) {
    if (!startable.first) return;
    auto start_one = [this](std::shared_ptr<Operation> op) {
        if (target == QueueTarget::main) {
            main_queue::async([queue = shared_from_this(), op = std::move(op)] { start_operation(*queue, op); });
        } else {
            submit_to_pool(*this, std::move(op));
        }
    };
    start_one(std::move(startable.first));
    for (auto& op : startable.more) start_one(std::move(op));
}

void OperationQueueState::readiness_changed(Operation* op) {
    Startable startable;
    {
        std::lock_guard lock(mutex);
        consider(op, startable);
        take_startable(startable);
    }
    start(startable);
}

void OperationQueueState::operation_finished(Operation* op, Dependents* dependents) {
    std::shared_ptr<OperationQueueState> release;
    std::shared_ptr<Operation> finished;  // let go outside the lock
    Startable startable;
    bool wake = false;
    {
        std::lock_guard lock(mutex);
        auto& slot = op->queue_slot_;
        if (slot.queued) {
            if (op->started_by_queue_.load(std::memory_order_relaxed)) --running;
            if (slot.candidate) candidates.erase(slot.sequence);
            slot.candidate = false;
            finished = unlink(op);
            if (count == 0) release = std::move(keep_alive);
            wake = finish_waiters > 0 || (empty_waiters > 0 && count == 0);
        }
        if (dependents) {
            dependents->for_each([&](std::shared_ptr<Operation>& dependent) { consider(dependent.get(), startable, &dependent); });
        }
        if (!finished && !startable.first) return;
        take_startable(startable);
    }
    if (wake) changed.notify_all();
    start(startable);
}

OperationQueue::OperationQueue(std::string name, int max_concurrent, QueueTarget target)
    : state_(std::make_shared<OperationQueueState>()) {
    state_->name = std::move(name);
    state_->max_concurrent = max_concurrent;
    state_->target = target;
}

OperationQueue::~OperationQueue() = default;

OperationQueue& OperationQueue::main() {
    return shared_object<OperationQueue>(
        [] { return std::make_shared<OperationQueue>("main", -1, QueueTarget::main); });
}

void OperationQueue::set_max_concurrent(int max) {
    {
        std::lock_guard lock(state_->mutex);
        state_->max_concurrent = max;
    }
    state_->pump();
}

int OperationQueue::max_concurrent() const {
    std::lock_guard lock(state_->mutex);
    return state_->max_concurrent;
}

const std::string& OperationQueue::name() const { return state_->name; }

void OperationQueue::add_operation(const std::shared_ptr<Operation>& op) {
    state_->add(1, [&op](std::size_t) { return op; });
}

void OperationQueue::add_each(std::size_t count, const std::function<std::shared_ptr<Operation>(std::size_t)>& at) {
    state_->add(count, at);
}

void OperationQueue::add_operations(const std::vector<std::shared_ptr<Operation>>& ops, bool wait_until_finished) {
    state_->add(ops.size(), [&ops](std::size_t i) { return ops[i]; });
    if (!wait_until_finished) return;
    release_parked_queue_work();
    // An operation is finished a moment before its queue lets go of it; the wait lasts until both.
    state_->wait(false, [&] { return std::all_of(ops.begin(), ops.end(), [&](const auto& op) { return !op || state_->has_let_go(*op); }); });
}

void OperationQueue::add_block(std::function<void()> block) { add_operation(BlockOperation::make(std::move(block))); }

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::shared_ptr<Operation>> ops;
    ops.reserve(state_->count);
    for (Operation* op = state_->head; op; op = op->queue_slot_.next) ops.push_back(op->queue_slot_.held);
    return ops;
}

std::size_t OperationQueue::operation_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->count;
}

void OperationQueue::cancel_all_operations() {
    for (auto& op : operations()) op->cancel();
}

void OperationQueue::wait_until_all_finished() const {
    release_parked_queue_work();
    state_->wait(true, [&] { return state_->count == 0; });
}

}  // namespace vantor
