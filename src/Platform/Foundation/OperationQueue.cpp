#include "OperationQueue.h"

#include <algorithm>

#include "MainQueue.h"
#include "OperationQueueState.h"
#include "ThreadPool.h"

namespace vantor {

void OperationQueueState::add(const std::vector<std::shared_ptr<Operation>>& ops) {
    {
        std::lock_guard lock(mutex);
        for (const auto& op : ops) {
            if (!op) continue;
            {
                std::lock_guard op_lock(op->mutex_);
                op->queue_ = weak_from_this();
            }
            entries.push_back({op, false});
        }
        if (!entries.empty()) keep_alive = shared_from_this();
    }
    pump();
}

void OperationQueueState::pump() {
    std::vector<std::shared_ptr<Operation>> to_start;
    {
        std::lock_guard lock(mutex);
        for (auto& entry : entries) {
            if (max_concurrent >= 0 && running >= max_concurrent) break;
            if (entry.started || !entry.op->is_ready()) continue;
            entry.started = true;
            ++running;
            to_start.push_back(entry.op);
        }
    }
    for (auto& op : to_start) {
        auto self = shared_from_this();
        auto run = [self, op] {
            if (op->is_finished()) {
                self->operation_finished(op.get());
                return;
            }
            op->start();
        };
        if (target == QueueTarget::main) {
            main_queue::async(std::move(run));
        } else {
            dispatch_global(std::move(run));
        }
    }
}

void OperationQueueState::operation_finished(Operation* op) {
    std::shared_ptr<OperationQueueState> release;
    {
        std::lock_guard lock(mutex);
        auto it = std::find_if(entries.begin(), entries.end(), [op](const Entry& e) { return e.op.get() == op; });
        if (it == entries.end()) return;
        if (it->started) --running;
        entries.erase(it);
        if (entries.empty()) release = std::move(keep_alive);
    }
    changed.notify_all();
    pump();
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
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] {
        return std::all_of(ops.begin(), ops.end(), [](const auto& op) { return !op || op->is_finished(); });
    });
}

void OperationQueue::add_block(std::function<void()> block) { add_operation(BlockOperation::make(std::move(block))); }

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::shared_ptr<Operation>> ops;
    ops.reserve(state_->entries.size());
    for (auto& entry : state_->entries) ops.push_back(entry.op);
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
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->entries.empty(); });
}

}  // namespace vantor
