/*
 * Follows a repeater from creation through start, pause and restart, with handlers on its own
 * queue or on the main queue. The first test polls an atomic counter because its handler runs off
 * the test thread; the second spins the main queue itself, so plain variables are enough.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Core/Lifecycle/CVTRepeater.h"
#include "Platform/Foundation/MainQueue.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

TEST(Repeater, FiresEveryIntervalUntilPausedAndRestarts) {
    std::atomic<int> ticks{0};
    CVTRepeater repeater(20ms, CVTRepeater::HandlerQueue::own, [&] { ++ticks; });
    EXPECT_FALSE(repeater.is_running());
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ticks.load(), 0);  // created stopped

    repeater.start();
    repeater.start();  // a second start changes nothing
    while (ticks.load() < 3) std::this_thread::sleep_for(5ms);
    repeater.pause();
    int at_pause = ticks.load();
    std::this_thread::sleep_for(80ms);
    EXPECT_LE(ticks.load(), at_pause + 1);  // at most one handler already on its way

    // Read again after the wait, because a late handler may have raised the count; the restart
    // must add two ticks to this value.
    int before = ticks.load();
    repeater.start();
    while (ticks.load() < before + 2) std::this_thread::sleep_for(5ms);
    repeater.pause();
}

TEST(Repeater, MainQueueHandlersRunOnTheMainThread) {
    bool on_main = false;
    int ticks = 0;
    CVTRepeater repeater(10ms, CVTRepeater::HandlerQueue::main, [&] {
        on_main = main_queue::is_main_thread();
        ++ticks;
    });
    repeater.start();
    ASSERT_TRUE(main_queue::spin_until([&] { return ticks >= 2; }, 5s));
    repeater.pause();
    EXPECT_TRUE(on_main);
}

}  // namespace
