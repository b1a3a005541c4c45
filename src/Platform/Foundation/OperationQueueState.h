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

// Sends work parked on this thread to the pool before the thread blocks waiting for something.
void release_parked_queue_work();

struct OperationQueueState : std::enable_shared_from_this<OperationQueueState> {
    struct Entry {
        std::shared_ptr<Operation> op;
        bool started = false;
        // False once the operation was found waiting for a dependency; set again when one finishes or it is
        // cancelled, so a long chain is not rescanned on every step.
        bool maybe_ready = true;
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
    void readiness_changed(Operation* op);
    void operation_finished(Operation* op);
};

}  // namespace vantor
