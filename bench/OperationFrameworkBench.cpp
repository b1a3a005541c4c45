// The operation framework's own overhead against a plain pool: a chain of empty operations at several lengths
// against one hop per operation (the cost per operation must not grow with the length), and a typed composite
// of many children against the same number of tasks fanned out on the pool and joined by a counter.
#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <string_view>

#include "BenchSupport.h"
#include "Core/Operations/CVTBaseOperation.h"
#include "Core/Operations/CVTComposite.h"
#include "PlainPool.h"

using namespace vantor;
using Ptr = CVTBaseOperation::Ptr;

namespace {

class Empty : public CVTBaseOperation {
public:
    void execute() override { finish(); }
};

class Counted : public CVTOperation<int> {
public:
    void execute() override { finish_result(1); }
};

// Its children's counts, listed.
class Composite : public CVTOperation<std::vector<int>> {
public:
    int count = 0;
    void execute() override {
        std::vector<std::shared_ptr<Counted>> kids;
        kids.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) kids.push_back(std::make_shared<Counted>());
        run_steps(*this, ChildrenRules::one_level(), listed_results{}, kids);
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
    if (!parent->typed_result() || parent->typed_result()->size() != static_cast<std::size_t>(n)) std::abort();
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

// n tasks made up front, all handed to the pool at once; the last to run wakes the waiter.
void plain_fan_out(bench::PlainPool& pool, int n) {
    std::vector<std::shared_ptr<Task>> tasks;
    tasks.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) tasks.push_back(std::make_shared<Task>());
    std::promise<void> done;
    std::atomic<int> left{n};
    for (auto& task : tasks) {
        pool.submit([&task, &left, &done] {
            task->run();
            if (left.fetch_sub(1) == 1) done.set_value();
        });
    }
    done.get_future().wait();
}

}  // namespace

int main(int argc, char** argv) {
    // For profilers: only chains of the given length, the given number of times.
    if (argc == 4 && std::string_view(argv[1]) == "chain") {
        int n = std::atoi(argv[2]);
        for (int round = std::atoi(argv[3]); round > 0; --round) run_chain(n);
        return 0;
    }
    bench::PlainPool pool;
    const int rounds = 7;
    double per_op_20k = 0;
    for (int n : {1000, 20000}) {
        auto c = bench::compare(rounds, [&] { run_chain(n); }, [&] { plain_chain(pool, n); });
        bench::print("chain of " + std::to_string(n) + " empty operations", n, c, 3.0);
        if (n == 20000) per_op_20k = c.subject / n;
    }
    std::vector<double> chain_10k;
    for (int run = 1; run <= 5; ++run) {
        auto c = bench::compare(rounds, [&] { run_chain(10000); }, [&] { plain_chain(pool, 10000); });
        bench::print("chain of 10000, run " + std::to_string(run), 10000, c, 3.0);
        chain_10k.push_back(c.subject);
    }
    std::printf("per-operation cost 20,000 vs 10,000: %.2fx (linear is 1.0x)\n",
                per_op_20k / (bench::median(chain_10k) / 10000));
    auto c = bench::compare(rounds, [&] { run_composite(1000); }, [&] { plain_fan_out(pool, 1000); });
    bench::print("composite of 1000 children vs fan-out", 1000, c, 2.0);
    return 0;
}
