#include "OperationQueue.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "MainQueue.h"
#include "OperationQueueState.h"
#include "ThreadPool.h"

namespace vantor {

namespace {
// Starts one operation of a queue; small enough that handing it on costs one allocation.
struct StartOperation {
    std::shared_ptr<OperationQueueState> queue;
    std::shared_ptr<Operation> op;
    void operator()() const {
        if (op->is_finished()) {
            queue->operation_finished(op.get());
            return;
        }
        op->start();
    }
};

// Work that a queue hands on while this pool thread runs queue work: when the operation this thread is
// starting has already finished (its start is only unwinding), the next link of a chain runs right here
// afterwards instead of waking another thread for every step. Anything else goes to the pool, so work that
// blocks after handing something on can never wait for its own parked item. At most one item is parked.
struct HandOff {
    std::optional<StartOperation> parked;
    Operation* current = nullptr;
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
    hand_off.current = work.op.get();
    work();
    while (hand_off.parked) {
        StartOperation next = std::move(*hand_off.parked);
        hand_off.parked.reset();
        hand_off.current = next.op.get();
        work = std::move(next);  // the finished one is let go here, before the next starts
        work();
    }
}

void submit_to_pool(StartOperation work) {
    if (tl_hand_off && !tl_hand_off->parked && tl_hand_off->current && tl_hand_off->current->is_finished()) {
        tl_hand_off->parked = std::move(work);
        return;
    }
    dispatch_global([work = std::move(work)]() mutable { run_queue_work(std::move(work)); });
}
}  // namespace

void release_parked_queue_work() {
    if (!tl_hand_off || !tl_hand_off->parked) return;
    StartOperation parked = std::move(*tl_hand_off->parked);
    tl_hand_off->parked.reset();
    dispatch_global([work = std::move(parked)]() mutable { run_queue_work(std::move(work)); });
}

void OperationQueueState::add(const std::vector<std::shared_ptr<Operation>>& ops) {
    {
        std::lock_guard lock(mutex);
        for (const auto& op : ops) {
            if (!op) continue;
            {
                std::lock_guard op_lock(op->mutex_);
                if (!op->queue_.expired() || op->is_finished()) continue;  // queued once, ever
                op->queue_ = weak_from_this();
            }
            auto& slot = op->queue_slot_;
            slot.position = entries.insert(entries.end(), op);
            slot.sequence = next_sequence++;
            slot.queued = true;
            // One waiting for a dependency is not looked at until its readiness changes: queueing a long
            // chain then costs nothing per waiting link. Its queue is set above, so a dependency finishing
            // from now on reaches readiness_changed, which waits for this lock.
            if (op->is_ready()) {
                slot.candidate = true;
                candidates.emplace_hint(candidates.end(), slot.sequence, op.get());
            }
        }
        if (!entries.empty()) keep_alive = shared_from_this();
    }
    pump();
}

void OperationQueueState::pump() {
    Startable startable;
    {
        std::lock_guard lock(mutex);
        take_startable(startable);
    }
    start(std::move(startable));
}

void OperationQueueState::take_startable(Startable& startable) {
    for (auto it = candidates.begin(); it != candidates.end();) {
        if (max_concurrent >= 0 && running >= max_concurrent) break;
        Operation* op = it->second;
        auto& slot = op->queue_slot_;
        slot.candidate = false;
        it = candidates.erase(it);
        if (!op->is_ready()) continue;  // back once its readiness changes
        op->started_by_queue_.store(true, std::memory_order_release);
        ++running;
        if (!startable.first) {
            startable.first = *slot.position;
        } else {
            startable.more.push_back(*slot.position);
        }
    }
}

void OperationQueueState::start(Startable startable) {
    if (!startable.first) return;
    auto start_one = [this](std::shared_ptr<Operation> op) {
        StartOperation work{shared_from_this(), std::move(op)};
        if (target == QueueTarget::main) {
            main_queue::async(std::move(work));
        } else {
            submit_to_pool(std::move(work));
        }
    };
    start_one(std::move(startable.first));
    for (auto& op : startable.more) start_one(std::move(op));
}

void OperationQueueState::readiness_changed(Operation* op) {
    Startable startable;
    {
        std::lock_guard lock(mutex);
        auto& slot = op->queue_slot_;
        if (!slot.queued || op->started_by_queue_.load(std::memory_order_relaxed)) return;  // its own start announces readiness: nothing new to run
        if (!slot.candidate) {
            slot.candidate = true;
            candidates.emplace(slot.sequence, op);
        }
        take_startable(startable);
    }
    start(std::move(startable));
}

void OperationQueueState::operation_finished(Operation* op) {
    std::shared_ptr<OperationQueueState> release;
    std::shared_ptr<Operation> finished;  // let go outside the lock
    Startable startable;
    bool wake = false;
    {
        std::lock_guard lock(mutex);
        auto& slot = op->queue_slot_;
        if (!slot.queued) return;
        if (op->started_by_queue_.load(std::memory_order_relaxed)) --running;
        if (slot.candidate) candidates.erase(slot.sequence);
        finished = std::move(*slot.position);
        entries.erase(slot.position);
        slot.queued = false;
        slot.candidate = false;
        if (entries.empty()) release = std::move(keep_alive);
        wake = finish_waiters > 0 || (empty_waiters > 0 && entries.empty());
        take_startable(startable);
    }
    if (wake) changed.notify_all();
    start(std::move(startable));
}

OperationQueue::OperationQueue(std::string name, int max_concurrent, QueueTarget target)
    : state_(std::make_shared<OperationQueueState>()) {
    state_->name = std::move(name);
    state_->max_concurrent = max_concurrent;
    state_->target = target;
}

OperationQueue::~OperationQueue() = default;

OperationQueue& OperationQueue::main() {
    static auto* queue = new OperationQueue("main", -1, QueueTarget::main);
    return *queue;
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

void OperationQueue::add_operation(const std::shared_ptr<Operation>& op) { state_->add({op}); }

void OperationQueue::add_operations(const std::vector<std::shared_ptr<Operation>>& ops, bool wait_until_finished) {
    state_->add(ops);
    if (!wait_until_finished) return;
    release_parked_queue_work();
    state_->wait(false, [&] { return std::all_of(ops.begin(), ops.end(), [](const auto& op) { return !op || op->is_finished(); }); });
}

void OperationQueue::add_block(std::function<void()> block) { add_operation(BlockOperation::make(std::move(block))); }

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::shared_ptr<Operation>> ops;
    ops.reserve(state_->entries.size());
    for (auto& entry : state_->entries) ops.push_back(entry);
    return ops;
}

std::size_t OperationQueue::operation_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->entries.size();
}

void OperationQueue::cancel_all_operations() {
    for (auto& op : operations()) op->cancel();
}

void OperationQueue::wait_until_all_finished() const {
    release_parked_queue_work();
    state_->wait(true, [&] { return state_->entries.empty(); });
}

}  // namespace vantor
