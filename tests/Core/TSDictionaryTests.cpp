/*
 * Checks a dictionary whose contents are reached by scheduling blocks on its own queue. perform()
 * does not wait for its block, so results may be read only after a later block has signalled,
 * either through drain() or through a promise. The tests establish that blocks run singly and in
 * scheduling order, and that a waiting block does not keep the instance alive.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include "Core/Utilities/CVTTSDictionary.h"

using namespace vantor;
using namespace std::chrono_literals;
using Counters = CVTTSDictionary<std::string, int>;

namespace {

// Waits until every block scheduled so far on the dictionary has run.
template <class Dict>
void drain(const std::shared_ptr<Dict>& dict) {
    std::promise<void> done;
    // Blocks run in order, so when this one runs, those scheduled before it are done. The time
    // limit turns a stuck queue into a failure.
    dict->perform([&](auto*) { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
}

TEST(TSDictionaryTest, QueueLabelIsThePrefixAndTheName) {
    auto dict = Counters::make("refreshing_folders");
    EXPECT_EQ(dict->name(), "refreshing_folders");
    EXPECT_EQ(dict->queue_label(), "TSDict_refreshing_folders");
    EXPECT_EQ(Counters::make("")->queue_label(), "TSDict_");
}

TEST(TSDictionaryTest, BlocksRunOneAtATimeInTheOrderTheyWereScheduled) {
    auto dict = CVTTSDictionary<std::string, std::vector<std::string>>::make("order");
    // One block from each of two threads, the second scheduled after the first.
    std::promise<void> first_scheduled;
    std::thread a([&] {
        dict->perform([](auto* d) { (*d)["log"].push_back("a"); });
        first_scheduled.set_value();
    });
    std::thread b([&] {
        // Makes the order of the two perform() calls certain, so a before b is the only correct
        // outcome.
        first_scheduled.get_future().wait();
        dict->perform([](auto* d) { (*d)["log"].push_back("b"); });
    });
    a.join();
    b.join();

    // Many threads doing read-modify-writes: none lost, none overlapping, each thread's own order kept.
    constexpr int threads = 8;
    constexpr int rounds = 200;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::vector<int>> seen(threads);
    std::latch go(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // Holds each worker until all eight have arrived, so that their calls really compete.
            go.arrive_and_wait();
            for (int i = 0; i < rounds; ++i) {
                // t and i are copied because the loop moves on before the block runs; the rest is
                // used by reference and stays alive until drain() returns.
                dict->perform([&, t, i](auto* d) {
                    // The increment returns the new count, so a value above 1 means that another
                    // block is still inside.
                    if (++inside > 1) overlapped = true;
                    auto& log = (*d)["count"];
                    log.push_back(std::to_string(t));
                    seen[t].push_back(i);  // only ever touched on the dictionary's queue
                    --inside;
                });
            }
        });
    }
    for (auto& worker : workers) worker.join();

    std::vector<std::string> order;
    std::size_t count = 0;
    // Scheduled after the workers have been joined, so it sees their 8 * 200 = 1600 entries. order
    // and count may be read only after the drain below.
    dict->perform([&](auto* d) {
        order = (*d)["log"];
        count = (*d)["count"].size();
    });
    drain(dict);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(count, static_cast<std::size_t>(threads * rounds));
    EXPECT_FALSE(overlapped.load());
    for (int t = 0; t < threads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(rounds));
        // Each thread logged 0 to 199, so the full size together with ascending values shows that
        // its own order was kept.
        EXPECT_TRUE(std::is_sorted(seen[t].begin(), seen[t].end())) << t;
    }
}

TEST(TSDictionaryTest, ABlockRunAfterTheInstanceIsReleasedGetsNothing) {
    auto dict = Counters::make("weak");
    std::promise<void> release_first;
    std::promise<bool> first_saw;
    std::promise<bool> second_saw;
    std::weak_ptr<Counters> weak = dict;

    // The future is shared so that the block holding it can be copied.
    dict->perform([&, gate = release_first.get_future().share()](Counters::Dictionary* d) {
        first_saw.set_value(d != nullptr);
        gate.wait();
    });
    dict->perform([&](Counters::Dictionary* d) { second_saw.set_value(d != nullptr); });
    // Waits until the first block has started with the instance alive; releasing dict earlier
    // could leave that block with nothing too.
    EXPECT_TRUE(first_saw.get_future().get());
    dict.reset();  // the running first block still holds it; nothing else does
    release_first.set_value();

    auto second = second_saw.get_future();
    ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
    // The second block still ran, but it received a null pointer, so blocks must check their
    // argument when the owner may be gone.
    EXPECT_FALSE(second.get());
    EXPECT_TRUE(weak.expired());
}

}  // namespace
