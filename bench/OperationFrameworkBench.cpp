// The operation framework's own overhead against a plain pool doing one hop per operation: a chain of empty
// operations at several lengths (the cost per operation must not grow with the length) and a composite with
// many children.
#include <future>
#include <memory>

#include "BenchSupport.h"
#include "Core/Operations/CVTBaseOperation.h"
#include "PlainPool.h"

using namespace vantor;
using Ptr = CVTBaseOperation::Ptr;

namespace {

class Empty : public CVTBaseOperation {
public:
    void execute() override { finish(); }
};

class Composite : public CVTBaseOperation {
public:
    int count = 0;
    void execute() override {
        std::vector<Ptr> kids;
        kids.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) kids.push_back(std::make_shared<Empty>());
        run_children(kids, chain_mode::op_none);
    }
};

void run_chain(int n) {
    OperationQueue queue("bench", 1);
    std::vector<Ptr> ops;
    ops.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) ops.push_back(std::make_shared<Empty>());
    CVTBaseOperation::chain(queue, ops);
    queue.wait_until_all_finished();
}

void run_composite(int n) {
    OperationQueue queue("bench", 1);
    auto parent = std::make_shared<Composite>();
    parent->count = n;
    queue.add_operations({parent}, true);
}

// n tasks made up front, as the operations are, then run with one hop through the plain pool each: every
// task submits the next when it has run.
struct Task {
    virtual ~Task() = default;
    virtual void run() {}
};

void plain_chain(bench::PlainPool& pool, int n) {
    std::vector<std::shared_ptr<Task>> tasks;
    tasks.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) tasks.push_back(std::make_shared<Task>());
    std::promise<void> done;
    struct Hop {
        bench::PlainPool& pool;
        std::vector<std::shared_ptr<Task>>& tasks;
        std::promise<void>& done;
        std::size_t at;
        void operator()() const {
            tasks[at]->run();
            if (at + 1 == tasks.size()) {
                done.set_value();
                return;
            }
            pool.submit(Hop{pool, tasks, done, at + 1});
        }
    };
    pool.submit(Hop{pool, tasks, done, 0});
    done.get_future().wait();
}

}  // namespace

int main() {
    bench::PlainPool pool;
    const int rounds = 7;
    double per_op_10k = 0, per_op_20k = 0;
    for (int n : {1000, 10000, 20000}) {
        auto c = bench::compare(rounds, [&] { run_chain(n); }, [&] { plain_chain(pool, n); });
        bench::print("chain of " + std::to_string(n) + " empty operations", n, c, 3.0);
        if (n == 10000) per_op_10k = c.subject / n;
        if (n == 20000) per_op_20k = c.subject / n;
    }
    std::printf("per-operation cost 20,000 vs 10,000: %.2fx (linear is 1.0x)\n", per_op_20k / per_op_10k);
    auto c = bench::compare(rounds, [&] { run_composite(1000); }, [&] { plain_chain(pool, 1001); });
    bench::print("composite of 1000 children", 1001, c, 2.0);
    return 0;
}
