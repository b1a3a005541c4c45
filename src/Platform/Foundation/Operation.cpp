#include "Operation.h"

#include <algorithm>
#include <utility>

#include "OperationQueueState.h"

namespace vantor {

namespace {
// Dependencies being let go on this thread. A chain holds each link's predecessor, so dropping the last
// link would otherwise destroy the whole chain one destructor inside another and can exhaust the stack.
thread_local std::vector<std::shared_ptr<Operation>>* tl_releasing = nullptr;
}  // namespace

Operation::~Operation() {
    if (dependencies_.empty()) return;
    if (tl_releasing) {
        dependencies_.drain([](std::shared_ptr<Operation> dep) { tl_releasing->push_back(std::move(dep)); });
        return;
    }
    std::vector<std::shared_ptr<Operation>> releasing = dependencies_.take();
    tl_releasing = &releasing;
    while (!releasing.empty()) {
        auto last = std::move(releasing.back());
        releasing.pop_back();
        last.reset();  // may add its own dependencies to the list
    }
    tl_releasing = nullptr;
}

bool Operation::ready_locked() const {
    return is_cancelled() || dependencies_.all_of([](const auto& dep) { return dep->is_finished(); });
}

void Operation::cancel() {
    if (cancelled_.exchange(true)) return;
    will_change_value("isReady");
    did_change_value("isReady");
}

void Operation::add_dependency(std::shared_ptr<Operation> op) {
    if (!op || op.get() == this) return;
    {
        std::lock_guard lock(op->mutex_);
        op->dependents_.push_back(weak_from_this());
    }
    std::lock_guard lock(mutex_);
    dependencies_.push_back(std::move(op));
}

void Operation::remove_dependency(const std::shared_ptr<Operation>& op) {
    {
        std::lock_guard lock(mutex_);
        dependencies_.erase(op);
    }
    will_change_value("isReady");
    did_change_value("isReady");
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const {
    std::lock_guard lock(mutex_);
    return dependencies_.to_vector();
}

std::shared_ptr<Operation> Operation::first_dependency() const {
    std::lock_guard lock(mutex_);
    return dependencies_.empty() ? nullptr : dependencies_.front();
}

Operation::Extras& Operation::extras() {
    if (!extras_) extras_ = std::make_unique<Extras>();
    return *extras_;
}

void Operation::set_name(std::string name) {
    std::lock_guard lock(mutex_);
    extras().name = std::move(name);
}

std::string Operation::name() const {
    std::lock_guard lock(mutex_);
    return extras_ ? extras_->name : std::string();
}

int Operation::add_observer(Observer observer) {
    std::lock_guard lock(mutex_);
    auto& extra = extras();
    int token = extra.next_observer++;
    auto list = extra.observers ? std::make_shared<Observers>(*extra.observers) : std::make_shared<Observers>();
    list->emplace_back(token, std::move(observer));
    extra.observers = std::move(list);
    has_observers_.store(true, std::memory_order_release);
    return token;
}

void Operation::remove_observer(int token) {
    std::lock_guard lock(mutex_);
    if (!extras_ || !extras_->observers) return;
    auto& observers = extras_->observers;
    auto list = std::make_shared<Observers>(*observers);
    std::erase_if(*list, [token](const auto& entry) { return entry.first == token; });
    observers = list->empty() ? nullptr : std::move(list);
    has_observers_.store(observers != nullptr, std::memory_order_release);
}

void Operation::notify(std::string_view key, bool prior) {
    if (has_observers_.load(std::memory_order_acquire)) {
        std::shared_ptr<const Observers> observers;
        {
            std::lock_guard lock(mutex_);
            if (extras_) observers = extras_->observers;
        }
        auto keep_alive = weak_from_this().lock();  // an observer may drop the last other reference
        if (observers) {
            for (auto& [token, observer] : *observers) observer(*this, key, prior);
        }
    }
    if (prior) return;
    bool finished = key == "isFinished" && is_finished();
    // Once started, the queue only needs to hear that the operation finished.
    if (!finished && (key != "isReady" || started_by_queue_.load(std::memory_order_acquire))) return;
    if (finished) {
        announce_finished();
        return;
    }
    auto keep_alive = weak_from_this().lock();  // the queue may drop its reference while we announce
    std::shared_ptr<OperationQueueState> queue;
    {
        std::lock_guard lock(mutex_);
        queue = queue_.lock();
    }
    if (queue) queue->readiness_changed(this);
}

// Takes no reference to the operation: until its queue lets go of it below, the queue holds it, or whoever
// finishes an operation that is on no queue; nothing here reads the operation after that.
void Operation::announce_finished() {
    // Finished in its own queue's work on this thread (a chain's link), the queue is held by that work.
    OperationQueueState* queue = queued_on_.load(std::memory_order_acquire);
    std::shared_ptr<OperationQueueState> held;
    InlineFirstList<std::weak_ptr<Operation>> dependents;
    {
        std::lock_guard lock(mutex_);
        if (!queue_held_by_this_thread(queue)) {
            held = queue_.lock();
            queue = held.get();
        }
        dependents = std::move(dependents_);  // leaves the list empty
    }
    // Dependents on this operation's own queue are looked at under the lock its finish takes anyway; those on
    // other queues are told afterwards.
    OperationQueueState::Dependents same_queue;
    InlineFirstList<std::pair<std::shared_ptr<Operation>, std::shared_ptr<OperationQueueState>>> other_queues;
    dependents.for_each([&](const std::weak_ptr<Operation>& weak) {
        auto dependent = weak.lock();
        if (!dependent) return;
        // A chain's links share one queue: no need to lock the dependent to find it.
        if (queue && dependent->queued_on_.load(std::memory_order_acquire) == queue) {
            same_queue.push_back(std::move(dependent));
            return;
        }
        std::shared_ptr<OperationQueueState> its_queue;
        {
            std::lock_guard lock(dependent->mutex_);
            its_queue = dependent->queue_.lock();
        }
        if (!its_queue) return;
        if (its_queue.get() == queue) {
            same_queue.push_back(std::move(dependent));
        } else {
            other_queues.push_back({std::move(dependent), std::move(its_queue)});
        }
    });
    if (queue) queue->operation_finished(this, same_queue.empty() ? nullptr : &same_queue);
    other_queues.for_each([](const auto& entry) { entry.second->readiness_changed(entry.first.get()); });
}

void BlockOperation::start() {
    will_change_value("isExecuting");
    state_.store(1);
    did_change_value("isExecuting");
    if (!is_cancelled() && block_) block_();
    block_ = nullptr;
    will_change_value("isExecuting");
    will_change_value("isFinished");
    state_.store(2);
    did_change_value("isFinished");
    did_change_value("isExecuting");
}

}  // namespace vantor
