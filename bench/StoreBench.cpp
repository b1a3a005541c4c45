// The store's hot paths: a refresh that stores many messages in one transaction, and the message list
// monitor over many threads (its query after a commit, and reading a screenful of rows).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "Core/Config/CVTConfig.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Model/CVTThreadSort.h"
#include "Store/Model/VantorModel.h"
#include "Store/Queries/CVTThreadSortQueryUtility.h"
#include "Store/Threads/CVTThreadUtility.h"

namespace {

using namespace vantor;
namespace fs = std::filesystem;

struct BenchStore {
    fs::path dir;
    std::shared_ptr<os::ObjectStore> store;
    os::ObjectID account, inbox;

    BenchStore() {
        dir = fs::temp_directory_path() / ("vantor-bench-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        store = os::ObjectStore::open({dir / "Bench.sqlite", vantor_model(), {}});
        std::tie(account, inbox) = store->perform_and_wait([](os::Transaction& t) {
            auto a = t.create<CVTAccount>();
            a->set_accountType(2);
            a->set_accountState(1);
            std::shared_ptr<CVTFolder> inbox_folder;
            for (int type : {1, 7, 50}) {
                auto f = t.create<CVTFolder>();
                f->set_account(a);
                f->set_folderType(static_cast<std::int16_t>(type));
                if (type == 1) inbox_folder = f;
            }
            return std::pair{a->object_id(), inbox_folder->object_id()};
        });
    }
    ~BenchStore() {
        store->close();
        fs::remove_all(dir);
    }

    // Stores count messages, one thread each, the way a refresh does.
    void add_messages(int count, int offset) {
        store->perform_and_wait([&](os::Transaction& t) {
            auto a = t.fetch_existing<CVTAccount>(account);
            auto folder = t.fetch_existing<CVTFolder>(inbox);
            for (int i = 0; i < count; ++i) {
                auto m = t.create<CVTMessage>();
                std::string id = std::to_string(offset + i);
                m->set_gmailMessageId(id);
                m->set_gmailThreadId("t" + id);
                m->set_subject("Subject " + id);
                m->set_snippet("A snippet of the message body");
                m->set_date(std::chrono::system_clock::from_time_t(1600000000 + offset + i));
                m->set_account(a);
                m->add_to_folders(folder);
                CVTThreadUtility::attach_message_to_thread(a, m, t);
            }
        });
    }
};

void BM_StoreMessagesInOneTransaction(benchmark::State& state) {
    BenchStore bench;
    int offset = 0;
    for (auto _ : state) {
        bench.add_messages(static_cast<int>(state.range(0)), offset);
        offset += static_cast<int>(state.range(0));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StoreMessagesInOneTransaction)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MessageListMonitor(benchmark::State& state) {
    main_queue::adopt_current_thread();
    BenchStore bench;
    bench.add_messages(static_cast<int>(state.range(0)), 0);
    auto& main = bench.store->main_context();
    auto request = CVTThreadSortQueryUtility::thread_sorts_clauses(main.fetch_existing<CVTAccount>(bench.account),
                                                                   main.fetch_existing<CVTFolder>(bench.inbox), std::nullopt);
    auto monitor = bench.store->monitor_list<CVTThreadSort>(request);
    int offset = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // One new message arrives: the monitor fetches its rows again, then a screenful is read.
        state.PauseTiming();
        bench.add_messages(1, offset++);
        state.ResumeTiming();
        bool delivered = main_queue::spin_until([&] { return monitor->count() == static_cast<std::size_t>(offset); },
                                                std::chrono::seconds(10));
        for (std::size_t i = 0; i < 40; ++i) benchmark::DoNotOptimize(monitor->object_at(i)->message()->subject());
        if (!delivered) state.SkipWithError("no batch");
    }
}
BENCHMARK(BM_MessageListMonitor)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
