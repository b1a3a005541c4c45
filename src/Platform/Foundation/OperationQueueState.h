#pragma once
// Internal to the operation queue: the shared state that queued operations point back to.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Operation.h"
#include "OperationQueue.h"

namespace vantor {

struct OperationQueueState : std::enable_shared_from_this<OperationQueueState> {
    struct Entry {
        std::shared_ptr<Operation> op;
        bool started = false;
    };

    std::string name;
    QueueTarget target = QueueTarget::pool;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    int max_concurrent = -1;
    int running = 0;
    std::vector<Entry> entries;
    // A queue with work keeps itself alive until the work is done, whoever dropped the queue object.
    std::shared_ptr<OperationQueueState> keep_alive;

    void add(const std::vector<std::shared_ptr<Operation>>& ops);
    void pump();
    void operation_finished(Operation* op);
};

}  // namespace vantor
