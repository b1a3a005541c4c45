#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/Services.h"
#include "Platform/Foundation/ThreadPool.h"
#include "Platform/Foundation/Timer.h"
#include "Platform/Foundation/UndoManager.h"
#include "Platform/Foundation/UserDefaults.h"
#include "TempHome.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

TEST(OperationQueues, MaxConcurrencyIsNeverExceeded) {
    for (int max : {1, 3}) {
        OperationQueue queue("limited", max);
        std::atomic<int> running{0}, peak{0};
        std::vector<std::shared_ptr<Operation>> ops;
        for (int i = 0; i < 12; ++i) {
            ops.push_back(BlockOperation::make([&] {
                int now = ++running;
                for (int seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
                }
                std::this_thread::sleep_for(2ms);
                --running;
            }));
        }
        queue.add_operations(ops, true);
        EXPECT_LE(peak.load(), max);
        EXPECT_EQ(queue.operation_count(), 0u);
    }
}

TEST(OperationQueues, DependenciesAcrossQueuesAndCancelledOperationsBecomeReady) {
    OperationQueue first("first", 1), second("second", 1);
    std::promise<void> gate;
    auto shared_gate = gate.get_future().share();
    std::vector<std::string> order;
    std::mutex m;
    auto blocker = BlockOperation::make([&] {
        shared_gate.wait();
        std::lock_guard lock(m);
        order.push_back("blocker");
    });
    auto after = BlockOperation::make([&] {
        std::lock_guard lock(m);
        order.push_back("after");
    });
    after->add_dependency(blocker);
    second.add_operation(after);
    first.add_operation(blocker);
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(after->is_finished());
    EXPECT_EQ(second.operations().size(), 1u);
    gate.set_value();
    second.wait_until_all_finished();
    EXPECT_EQ(order, (std::vector<std::string>{"blocker", "after"}));

    // A cancelled operation waiting for a dependency becomes ready and leaves its queue.
    auto never = BlockOperation::make([] {});
    auto waiting = BlockOperation::make([] { ADD_FAILURE() << "cancelled block ran"; });
    waiting->add_dependency(never);
    second.add_operation(waiting);
    waiting->cancel();
    second.wait_until_all_finished();
    EXPECT_TRUE(waiting->is_finished());
}

TEST(OperationQueues, MainQueueRunsOnTheMainThreadInOrder) {
    std::vector<int> seen;
    bool on_main = true;
    std::thread([&] {
        for (int i = 0; i < 5; ++i) main_queue::async([&, i] {
            on_main = on_main && main_queue::is_main_thread();
            seen.push_back(i);
        });
    }).join();
    ASSERT_TRUE(main_queue::spin_until([&] { return seen.size() == 5; }, 5s));
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(on_main);

    auto op = BlockOperation::make([&] { on_main = main_queue::is_main_thread(); });
    OperationQueue::main().add_operation(op);
    ASSERT_TRUE(main_queue::spin_until([&] { return op->is_finished(); }, 5s));
    EXPECT_TRUE(on_main);
}

TEST(DispatchQueues, BlocksRunOneAtATimeInOrder) {
    DispatchQueue queue("serial");
    std::vector<int> seen;
    std::atomic<int> inside{0};
    bool overlapped = false;
    for (int i = 0; i < 50; ++i) {
        queue.async([&, i] {
            if (++inside > 1) overlapped = true;
            seen.push_back(i);
            --inside;
        });
    }
    queue.sync([] {});
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(seen.size(), 50u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST(NotificationCenter, DeliversByNameAndSender) {
    auto& center = NotificationCenter::default_center();
    int any = 0, from_a = 0;
    int a = 0, b = 0;
    auto t1 = center.add_observer("dark_mode_changed_noty", [&](const Notification&) { ++any; });
    auto t2 = center.add_observer("dark_mode_changed_noty", [&](const Notification&) { ++from_a; }, &a);
    center.post("dark_mode_changed_noty", &a);
    center.post("dark_mode_changed_noty", &b);
    center.post("other_noty", &a);
    center.remove_observer(t1);
    center.remove_observer(t2);
    center.post("dark_mode_changed_noty", &a);
    EXPECT_EQ(any, 2);
    EXPECT_EQ(from_a, 1);
}

TEST(UserDefaults, ValuesSurviveInTheKeyFileWithTheirTypes) {
    test::TempDir dir;
    auto file = dir.path() / "Preferences" / "defaults.ini";
    {
        UserDefaults defaults(file);
        defaults.register_defaults({{"main_window", std::string("0 0 800 600")}});
        EXPECT_EQ(defaults.string_for_key("main_window"), "0 0 800 600");
        defaults.set("xlog_run", 7LL);
        defaults.set("last_email", std::string("a=b;[c]\nd"));
        defaults.set("toolbar_expanded_key", true);
        ASSERT_TRUE(defaults.synchronize());
    }
    // Preferences are the owner's alone.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    UserDefaults again(file);
    EXPECT_EQ(again.integer_for_key("xlog_run"), 7);
    EXPECT_EQ(again.string_for_key("last_email"), "a=b;[c]\nd");
    EXPECT_TRUE(again.bool_for_key("toolbar_expanded_key"));
    EXPECT_FALSE(again.string_for_key("main_window"));  // registered defaults are not stored
    EXPECT_EQ(again.integer_for_key("absent"), 0);
}

}  // namespace

namespace {

// Work that queues something and waits for it must not wait for an item parked on its own thread.
TEST(OperationQueues, WaitingInsideQueueWorkDoesNotDeadlock) {
    OperationQueue first("first", 1), second("second", 1);
    std::promise<void> done;
    auto finished = done.get_future();
    first.add_block([&] {
        second.add_operations({BlockOperation::make([] {})}, true);
        auto inner = BlockOperation::make([] {});
        second.add_operation(inner);
        second.wait_until_all_finished();
        done.set_value();
    });
    ASSERT_EQ(finished.wait_for(5s), std::future_status::ready);
    first.wait_until_all_finished();
}

// Every item runs once whoever takes it; a failing item is reported only after the others have ended, so
// nothing still runs on what the caller is about to free; and pool work can split itself the same way.
TEST(OperationQueues, ConcurrentPerformRunsEachItemOnceAndReportsAFailureAfterAll) {
    ScopedServices services;
    constexpr std::size_t count = 200;
    std::vector<std::atomic<int>> runs(count);
    concurrent_perform(count, [&](std::size_t i) { runs[i] += 1; });
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << i;

    std::atomic<int> ended{0};
    EXPECT_THROW(concurrent_perform(count,
                                    [&](std::size_t i) {
                                        if (i == 3) throw std::runtime_error("item 3");
                                        std::this_thread::sleep_for(100us);
                                        ++ended;
                                    }),
                 std::runtime_error);
    EXPECT_EQ(ended.load(), static_cast<int>(count) - 1);

    auto nested = std::make_shared<std::promise<int>>();  // the job's own, should the wait below give up
    auto result = nested->get_future();
    dispatch_global([nested] {
        std::atomic<int> sum{0};
        concurrent_perform(8, [&](std::size_t i) { sum += static_cast<int>(i); });
        nested->set_value(sum.load());
    });
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(result.get(), 28);
}

// More pool work than the pool's thread cap, each item waiting for work queued behind all of them: the
// waiting workers must not hold the cap, or the work they wait for never gets a thread.
TEST(OperationQueues, MoreWaitingWorkThanThePoolCapStillFinishes) {
    const int items = ThreadPool::thread_limit() + 1;
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    // Shared with the items: should they hang, they outlive the test.
    struct Progress {
        std::atomic<int> finished{0};
        std::promise<void> all_done;
    };
    auto progress = std::make_shared<Progress>();
    auto done = progress->all_done.get_future();
    for (int i = 0; i < items; ++i) {
        dispatch_global([progress, gate, i, items] {
            gate.wait();  // every item is queued before any queues what it waits for
            if (i % 2 == 0) {
                DispatchQueue own("inner");
                own.sync([] {});
            } else {
                OperationQueue own("inner", 1);
                own.add_operations({BlockOperation::make([] {})}, true);
            }
            if (++progress->finished == items) progress->all_done.set_value();
        });
    }
    open.set_value();
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready) << progress->finished.load() << " of " << items;
}

// A serial queue busy with one operation starts the waiting ones by priority, then in the order added; an
// operation waiting for a dependency keeps its priority when it becomes ready.
TEST(OperationQueues, WaitingOperationsStartByPriorityThenInOrderAdded) {
    OperationQueue queue("prioritised", 1);
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    std::vector<std::string> order;
    std::mutex m;
    auto record = [&](std::string name) {
        return BlockOperation::make([&, name] {
            std::lock_guard lock(m);
            order.push_back(name);
        });
    };
    auto busy = BlockOperation::make([opened] { opened.wait(); });
    auto dependency = record("dependency");
    std::vector<std::pair<std::string, QueuePriority>> waiting{
        {"normal 1", QueuePriority::normal},   {"low", QueuePriority::low},
        {"very high 1", QueuePriority::very_high}, {"normal 2", QueuePriority::normal},
        {"high", QueuePriority::high},         {"very high 2", QueuePriority::very_high},
        {"very low", QueuePriority::very_low},
    };
    queue.add_operation(busy);
    std::vector<std::shared_ptr<Operation>> ops;
    for (const auto& [name, priority] : waiting) {
        auto op = record(name);
        op->set_queue_priority(priority);
        ops.push_back(op);
    }
    // Ready only after the low one has run: then it still goes before every normal one left.
    auto late = record("very high, after a dependency");
    late->set_queue_priority(QueuePriority::very_high);
    late->add_dependency(dependency);
    dependency->set_queue_priority(QueuePriority::very_high);
    ops.insert(ops.begin(), late);
    queue.add_operations(ops);
    queue.add_operation(dependency);
    gate.set_value();
    queue.wait_until_all_finished();
    EXPECT_EQ(order, (std::vector<std::string>{"very high 1", "very high 2", "dependency", "very high, after a dependency",
                                                "high", "normal 1", "normal 2", "low", "very low"}));
}

// A chain whose links alternate between two queues runs in order after both queue objects and every other
// reference are gone: only the queues hold the work, and the queues are held by their work until it is done.
TEST(OperationQueues, AChainAcrossQueuesRunsInOrderAfterEveryOtherOwnerHasGone) {
    std::promise<void> gate, done;
    auto opened = gate.get_future().share();
    std::mutex m;
    std::vector<int> order;
    constexpr int links = 300;
    {
        OperationQueue first("first", 1), second("second", 1);
        std::shared_ptr<Operation> previous;
        for (int i = 0; i < links; ++i) {
            auto link = BlockOperation::make([&, i] {
                if (i == 0) opened.wait();
                std::lock_guard lock(m);
                order.push_back(i);
                if (i == links - 1) done.set_value();
            });
            if (previous) link->add_dependency(previous);
            (i % 3 == 2 ? second : first).add_operation(link);
            previous = std::move(link);
        }
    }
    gate.set_value();
    ASSERT_EQ(done.get_future().wait_for(60s), std::future_status::ready);
    std::lock_guard lock(m);
    ASSERT_EQ(order.size(), static_cast<std::size_t>(links));
    for (int i = 0; i < links; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(OperationQueues, AnOperationIsQueuedOnlyOnce) {
    OperationQueue first("first", 1), second("second", 1);
    std::atomic<int> runs{0};
    auto op = BlockOperation::make([&] { ++runs; });
    first.add_operation(op);
    second.add_operation(op);
    first.add_operation(op);
    first.wait_until_all_finished();
    second.wait_until_all_finished();
    EXPECT_EQ(runs.load(), 1);
}

}  // namespace

namespace vantor {
namespace {

TEST(UndoManager, UndoAndRedoAlternateAndANewChangeForgetsRedo) {
    UndoManager undo;
    int value = 0;
    // A change that registers its own inverse, as every undoable command does.
    std::function<void(int)> set = [&](int to) {
        int from = value;
        value = to;
        undo.register_undo("Set", [&, from] { set(from); });
    };
    set(1);
    set(2);
    EXPECT_EQ(undo.undo_action_name(), "Set");
    undo.undo();
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(undo.can_redo());
    undo.redo();
    EXPECT_EQ(value, 2);
    undo.undo();
    undo.undo();
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(undo.can_undo());
    undo.redo();
    EXPECT_EQ(value, 1);
    set(5);  // a new change: what was undone cannot come back
    EXPECT_FALSE(undo.can_redo());
    undo.undo();
    EXPECT_EQ(value, 1);
    undo.remove_all_actions();
    EXPECT_FALSE(undo.can_undo());
    EXPECT_FALSE(undo.can_redo());
}

// An undo whose work ends later files its inverse when it has succeeded; a change made meanwhile wins.
TEST(UndoManager, AnInverseFiledAfterTheUndoFinishedLandsOnTheOtherStack) {
    UndoManager undo;
    std::vector<std::string> log;
    std::optional<std::uint64_t> pending;
    undo.register_undo("Archive", [&] {
        log.push_back("undo");
        pending = undo.change_mark();
    });
    undo.undo();
    EXPECT_FALSE(undo.can_redo());  // nothing yet: the undo has not finished
    undo.register_inverse(true, *pending, "Archive", [&] { log.push_back("redo"); });
    EXPECT_EQ(undo.redo_action_name(), "Archive");
    undo.redo();
    EXPECT_EQ(log, (std::vector<std::string>{"undo", "redo"}));
    undo.register_inverse(false, undo.change_mark(), "Archive", [&] { log.push_back("undo again"); });
    EXPECT_EQ(undo.undo_count(), 1u);

    // Undone again, but a new change comes before the undo finishes: there is nothing to redo.
    undo.register_undo("Star", [] {});
    undo.undo();  // the star
    auto mark = undo.change_mark();
    undo.register_undo("Label", [] {});
    undo.register_inverse(true, mark, "Star", [] {});
    EXPECT_FALSE(undo.can_redo());
    EXPECT_EQ(undo.undo_action_name(), "Label");
}

}  // namespace
// Each link holds its predecessor: letting go of a very long chain must not recurse once per link.
TEST(OperationQueues, ALongChainIsFreedWithoutDeepRecursion) {
    std::weak_ptr<Operation> first;
    {
        std::shared_ptr<Operation> last = BlockOperation::make({});
        first = last;
        for (int i = 0; i < 500000; ++i) {
            auto next = BlockOperation::make({});
            next->add_dependency(last);
            last = std::move(next);
        }
    }
    EXPECT_TRUE(first.expired());
}

}  // namespace vantor

namespace {

// Timers belong to their services: work fires in deadline order, a cancel reaches the timer the work was
// scheduled on even when other services are current, and work still pending when its services go never runs.
TEST(TimerThread, FiresInOrderCancelsOnItsOwnTimerAndDiesWithItsServices) {
    std::promise<void> fired_both;
    std::vector<int> order;
    std::mutex order_mutex;
    auto note = [&](int n) {
        std::lock_guard lock(order_mutex);
        order.push_back(n);
        if (order.size() == 2) fired_both.set_value();
    };
    timer_thread::TimerId cancelled, dropped;
    std::atomic<bool> ran_cancelled{false}, ran_dropped{false};
    {
        ScopedServices outer;
        timer_thread::schedule_after(60ms, [&] { note(2); });
        timer_thread::schedule_after(10ms, [&] { note(1); });
        cancelled = timer_thread::schedule_after(20ms, [&] { ran_cancelled = true; });
        {
            ScopedServices inner;
            EXPECT_TRUE(timer_thread::cancel(cancelled));
            EXPECT_FALSE(timer_thread::cancel(cancelled));
            dropped = timer_thread::schedule_after(100ms, [&] { ran_dropped = true; });
        }
        EXPECT_FALSE(timer_thread::cancel(dropped));  // its timer went with the inner services
        ASSERT_EQ(fired_both.get_future().wait_for(60s), std::future_status::ready);
    }
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_FALSE(ran_cancelled.load());
    EXPECT_FALSE(ran_dropped.load());
    EXPECT_FALSE(timer_thread::TimerId{});
}

}  // namespace
