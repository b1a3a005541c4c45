#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "InlineFirstList.h"
#include "SmallMutex.h"

namespace vantor {

class OperationQueue;
struct OperationQueueState;

// Which waiting operation a queue starts first when a slot frees: higher first, then in the order added.
enum class QueuePriority : std::int8_t { very_low = -8, low = -4, normal = 0, high = 4, very_high = 8 };

// A unit of work that an OperationQueue starts once every operation it depends on has finished.
// Subclasses say when they execute and finish and announce changes through will/did_change_value
// with the keys "isReady", "isExecuting" and "isFinished"; the queue follows those announcements.
class Operation : public std::enable_shared_from_this<Operation> {
public:
    using Observer = std::function<void(Operation& op, std::string_view key, bool prior)>;

    virtual ~Operation();
    Operation() = default;
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // Called by the queue on one of its threads.
    virtual void start() = 0;
    virtual bool is_executing() const = 0;
    virtual bool is_finished() const = 0;
    virtual bool is_asynchronous() const { return true; }
    // Ready when cancelled or when every dependency has finished.
    bool is_ready() const {
        std::lock_guard lock(mutex_);
        return ready_locked();
    }

    bool is_cancelled() const { return cancelled_.load(); }
    // Marks the operation cancelled; a queued operation then becomes ready so its queue can start it and
    // let it finish.
    virtual void cancel();

    // By value: a step of a subclass converts once, into the reference the list keeps.
    void add_dependency(std::shared_ptr<Operation> op);
    void remove_dependency(const std::shared_ptr<Operation>& op);
    std::vector<std::shared_ptr<Operation>> dependencies() const;
    // The first dependency, without copying the list.
    std::shared_ptr<Operation> first_dependency() const;
    // Which kind of operations this one belongs to (null for none): a kind recognises its own among
    // dependencies by it, where a dynamic_cast would walk the class tree on every link of a chain.
    virtual const void* kind() const { return nullptr; }
    // Answers look(first) for the first dependency (null for none), under the lock that keeps it in the list:
    // a look at the link before costs no reference taken and dropped.
    template <class Look>
    auto look_at_first_dependency(Look look) const {
        std::lock_guard lock(mutex_);
        return look(dependencies_.empty() ? nullptr : dependencies_.front().get());
    }

    void set_name(std::string name);
    std::string name() const;

    // Read when the operation is queued: set it before adding the operation to its queue.
    void set_queue_priority(QueuePriority priority) { priority_.store(priority, std::memory_order_relaxed); }
    QueuePriority queue_priority() const { return priority_.load(std::memory_order_relaxed); }

    int add_observer(Observer observer);
    void remove_observer(int token);

protected:
    // Whether a change of state other than the finish concerns anybody: an observer, or the queue before it has
    // started the operation. Lets a subclass skip announcing the steps of a run nobody listens to.
    bool state_changes_heard() const {
        return has_observers_.load(std::memory_order_acquire) || !started_by_queue_.load(std::memory_order_acquire);
    }
    // Inline: with nobody observing, most announcements concern nobody and cost a load and a compare.
    void will_change_value(std::string_view key) {
        if (has_observers_.load(std::memory_order_acquire)) notify(key, true);
    }
    void did_change_value(std::string_view key) {
        if (has_observers_.load(std::memory_order_acquire)) {
            notify(key, false);
            return;
        }
        // Once the queue has started an operation, only its finish concerns the queue.
        if (key == "isFinished" || (key == "isReady" && !started_by_queue_.load(std::memory_order_acquire))) {
            notify(key, false);
        }
    }

private:
    friend class OperationQueue;
    friend struct OperationQueueState;
    void notify(std::string_view key, bool prior);
    bool ready_locked() const;  // under mutex_
    void announce_finished();

    using Observers = std::vector<std::pair<int, Observer>>;

    mutable SmallMutex mutex_;
    std::atomic<bool> cancelled_{false};
    // Lets an announcement with nobody listening skip the lock.
    std::atomic<bool> has_observers_{false};
    // Set once the queue has handed the operation on to start: its readiness no longer matters to the queue.
    // Written under the queue's lock; atomic because the operation reads it without that lock.
    std::atomic<bool> started_by_queue_{false};
    std::atomic<QueuePriority> priority_{QueuePriority::normal};
    InlineFirstList<std::shared_ptr<Operation>> dependencies_;
    InlineFirstList<std::weak_ptr<Operation>> dependents_;
    std::weak_ptr<OperationQueueState> queue_;
    // The same queue, for comparing without the lock; set once with queue_.
    std::atomic<OperationQueueState*> queued_on_{nullptr};
    // What few operations use, kept out of the rest: made on first use, guarded by mutex_.
    struct Extras {
        std::string name;
        // Replaced, never changed in place: an announcement takes the list without copying it.
        std::shared_ptr<const Observers> observers;
        int next_observer = 1;
    };
    std::unique_ptr<Extras> extras_;
    Extras& extras();  // under mutex_

    // The operation's place in the queue that holds it, linked in place so queueing allocates nothing;
    // guarded by that queue's lock.
    struct QueueSlot {
        Operation* prev = nullptr;
        Operation* next = nullptr;
        std::shared_ptr<Operation> held;  // the queue's reference until the operation finishes
        // The order among the waiting: the priority above the order added (see OperationQueueState::link).
        std::uint64_t sequence = 0;
        bool queued = false;     // in the queue's list
        bool candidate = false;  // among the operations the queue looks at when a slot frees
    } queue_slot_;
};

// A synchronous operation around one closure, for queues used as plain work queues.
class BlockOperation : public Operation {
public:
    explicit BlockOperation(std::function<void()> block) : block_(std::move(block)) {}
    static std::shared_ptr<BlockOperation> make(std::function<void()> block) {
        return std::make_shared<BlockOperation>(std::move(block));
    }
    void start() override;
    bool is_executing() const override { return state_.load() == 1; }
    bool is_finished() const override { return state_.load() == 2; }
    bool is_asynchronous() const override { return false; }

private:
    std::function<void()> block_;
    std::atomic<int> state_{0};
};

}  // namespace vantor
