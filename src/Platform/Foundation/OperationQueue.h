#pragma once
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "Operation.h"

namespace vantor {

// Where a queue's operations are started: on the shared thread pool or on the main queue.
enum class QueueTarget { pool, main };

// A queue of operations with a maximum number running at once (1 makes it serial). Operations start in the
// order they were added, as soon as they are ready and a slot is free; the queue holds them until they finish.
class OperationQueue {
public:
    static constexpr int default_max_concurrent = -1;  // no limit

    explicit OperationQueue(std::string name = {}, int max_concurrent = default_max_concurrent,
                            QueueTarget target = QueueTarget::pool);
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    static std::shared_ptr<OperationQueue> make(std::string name = {}, int max_concurrent = default_max_concurrent) {
        return std::make_shared<OperationQueue>(std::move(name), max_concurrent);
    }
    // The queue whose operations start on the main thread.
    static OperationQueue& main();

    void set_max_concurrent(int max);
    int max_concurrent() const;
    const std::string& name() const;

    void add_operation(const std::shared_ptr<Operation>& op);
    // Adds several at once; with wait set, blocks until all of them have finished.
    void add_operations(const std::vector<std::shared_ptr<Operation>>& ops, bool wait_until_finished = false);
    // Adds a list of some operation subclass as it stands, without copying it into a list of operations.
    template <class Op>
        requires(std::is_base_of_v<Operation, Op> && !std::is_same_v<Op, Operation>)
    void add_operations(const std::vector<std::shared_ptr<Op>>& ops) {
        add_each(ops.size(), [&ops](std::size_t i) -> std::shared_ptr<Operation> { return ops[i]; });
    }
    void add_block(std::function<void()> block);

    // The operations queued or running, in the order added.
    std::vector<std::shared_ptr<Operation>> operations() const;
    std::size_t operation_count() const;
    void cancel_all_operations();
    // Blocks until the queue is empty (never call from a thread the queue's work needs).
    void wait_until_all_finished() const;

private:
    void add_each(std::size_t count, const std::function<std::shared_ptr<Operation>(std::size_t)>& at);
    std::shared_ptr<OperationQueueState> state_;
};

}  // namespace vantor
