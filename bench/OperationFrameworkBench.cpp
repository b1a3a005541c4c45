// The operation framework's own overhead: a chain of empty operations and a composite with many children.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "Core/Operations/CVTBaseOperation.h"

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

void report_peak_memory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_EmptyChain(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        OperationQueue queue("bench", 1);
        std::vector<Ptr> ops;
        ops.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) ops.push_back(std::make_shared<Empty>());
        std::atomic<bool> done{false};
        CVTBaseOperation::chain(queue, ops, [&](const std::vector<Ptr>&) { done = true; });
        queue.wait_until_all_finished();
        benchmark::DoNotOptimize(done.load());
    }
    state.counters["ops_per_second"] = benchmark::Counter(static_cast<double>(n) * state.iterations(),
                                                          benchmark::Counter::kIsRate);
    report_peak_memory(state);
}
BENCHMARK(BM_EmptyChain)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Composite(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        OperationQueue queue("bench", 1);
        auto parent = std::make_shared<Composite>();
        parent->count = n;
        queue.add_operations({parent}, true);
    }
    state.counters["ops_per_second"] = benchmark::Counter(static_cast<double>(n + 1) * state.iterations(),
                                                          benchmark::Counter::kIsRate);
    report_peak_memory(state);
}
BENCHMARK(BM_Composite)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
