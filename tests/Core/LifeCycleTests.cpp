/*
 * Checks that changes of the network and power state reach registered listeners. CVTReachability
 * gets a watcher driven by hand, and a Recorder collects the up and down events that come out at
 * the other end. Real watchers are tested too; they report while the GLib main context is being
 * iterated, so those checks spin it under a deadline. The power test calls the notices of the
 * shared life cycle object directly and compares the order in which they arrive.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "Core/Lifecycle/CVTAppLifeCycle.h"
#include "Core/Lifecycle/CVTReachability.h"
#include "LogCapture.h"

using namespace vantor;

namespace {

// A watcher the test drives by hand.
class ScriptedWatcher : public ReachabilityWatcher {
public:
    bool reachable = false;
    Handler handler;
    int starts = 0, stops = 0;
    bool is_reachable() const override { return reachable; }
    void start(Handler h) override {
        ++starts;
        handler = std::move(h);
    }
    // Dropping the handler means a later report only changes the flag and tells nobody.
    void stop() override {
        ++stops;
        handler = nullptr;
    }
    // The flag changes before the handler runs, so a handler that asks is_reachable gets the new
    // state.
    void report(bool now) {
        reachable = now;
        if (handler) handler({now, now ? "reachable" : "not reachable"});
    }
};

class Recorder : public CVTReachabilityProtocol, public CVTAppLifeCycleProtocol {
public:
    std::vector<std::string> events;
    void reachability_changed(bool reachable) override { events.push_back(reachable ? "up" : "down"); }
    void will_power_off() override { events.push_back("power_off"); }
    void will_sleep() override { events.push_back("sleep"); }
    void did_wake() override { events.push_back("wake"); }
};

TEST(Reachability, FirstReportOfAReachableHostIsSwallowed) {
    test::LogCapture log;
    auto watcher = std::make_unique<ScriptedWatcher>();
    // The watcher moves into the object under test, which then owns it; this raw pointer is good
    // only while that object lives.
    auto* w = watcher.get();
    w->reachable = true;
    CVTReachability reachability(std::move(watcher));
    auto listener = std::make_shared<Recorder>();
    reachability.add_listener(listener);
    reachability.start_listening();
    // A second start must not reach the watcher, and neither must the second stop below: each is
    // counted once.
    reachability.start_listening();
    EXPECT_EQ(w->starts, 1);
    // The host was already reachable at the start, so this report is no news. The change to false
    // is the first event.
    w->report(true);
    EXPECT_TRUE(listener->events.empty());
    w->report(false);
    EXPECT_EQ(listener->events, std::vector<std::string>{"down"});
    EXPECT_EQ(log.count_starting_with("Network Status Changed: not reachable"), 1);
    reachability.stop_listening();
    reachability.stop_listening();
    EXPECT_EQ(w->stops, 1);
}

// Starting from false, even the first report is passed on although it repeats the state: false,
// then true, gives down, up.
TEST(Reachability, OfflineAtStartPassesEveryReportOn) {
    auto watcher = std::make_unique<ScriptedWatcher>();
    auto* w = watcher.get();
    CVTReachability reachability(std::move(watcher));
    auto listener = std::make_shared<Recorder>();
    reachability.add_listener(listener);
    reachability.start_listening();
    w->report(false);
    w->report(true);
    EXPECT_EQ(listener->events, (std::vector<std::string>{"down", "up"}));
    EXPECT_TRUE(reachability.is_reachable());
}

// Two answers are kept apart. is_reachable follows the watcher, while can_reach_host also turns
// false after a failed exchange, and listeners hear the changes of the second. A failed exchange
// therefore gives down while is_reachable stays true, and a fresh report of true clears the
// failure without waiting for a good exchange.
TEST(Reachability, AHostWithARouteThatDoesNotAnswerIsNotReachedUntilItAnswersOrTheNetworkChanges) {
    auto watcher = std::make_unique<ScriptedWatcher>();
    auto* w = watcher.get();
    w->reachable = true;
    CVTReachability reachability(std::move(watcher));
    auto listener = std::make_shared<Recorder>();
    reachability.add_listener(listener);
    reachability.start_listening();

    reachability.exchange_finished(false);
    reachability.exchange_finished(false);  // told once
    EXPECT_EQ(listener->events, std::vector<std::string>{"down"});
    EXPECT_FALSE(reachability.can_reach_host());
    EXPECT_TRUE(reachability.is_reachable());  // the cycle keeps trying it
    reachability.exchange_finished(true);
    EXPECT_EQ(listener->events, (std::vector<std::string>{"down", "up"}));
    EXPECT_TRUE(reachability.can_reach_host());

    // Without a route the host's answers change nothing that listeners see; a new network gives it its chance.
    w->report(false);
    reachability.exchange_finished(false);
    EXPECT_EQ(listener->events, (std::vector<std::string>{"down", "up", "down"}));
    w->report(true);
    EXPECT_EQ(listener->events, (std::vector<std::string>{"down", "up", "down", "up"}));
    EXPECT_TRUE(reachability.can_reach_host());
}

TEST(Reachability, WithoutWatcherNothingIsReachable) {
    CVTReachability reachability(nullptr);
    reachability.start_listening();
    EXPECT_TRUE(reachability.listening());
    EXPECT_FALSE(reachability.is_reachable());
    reachability.stop_listening();
}

// Spins the main context until the watcher has answered once.
std::optional<bool> first_report(ReachabilityWatcher& watcher) {
    std::optional<bool> reported;
    watcher.start([&](const ReachabilityWatcher::Status& status) { reported = status.reachable; });
    // FALSE makes each iteration return without blocking, so a watcher that never answers ends the
    // loop after ten seconds with an empty result instead of hanging the test.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!reported && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    // The handler writes to a local by reference, so the watcher is stopped before that local goes
    // away.
    watcher.stop();
    return reported;
}

TEST(Reachability, WatchesTheHostOfTheConfiguredServiceUrl) {
    // The demo's and the tests' Gmail host is the loopback test server; a host that never resolves is not.
    auto loopback = ReachabilityWatcher::for_url("http://127.0.0.1:8123");
    ASSERT_TRUE(loopback);
    EXPECT_EQ(first_report(*loopback), true);
    auto nowhere = ReachabilityWatcher::for_url("https://mail.host.invalid");
    ASSERT_TRUE(nowhere);
    EXPECT_EQ(first_report(*nowhere), false);
    EXPECT_FALSE(nowhere->is_reachable());
    // A text without a host gives no watcher at all, rather than one that reports false.
    EXPECT_FALSE(ReachabilityWatcher::for_url("no host here"));

    // The shared instance follows the URL set at launch, even when it already exists and listens.
    auto settle = [](auto&& done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    };
    CVTReachability::set_watched_url("https://mail.host.invalid");
    auto& shared = CVTReachability::shared();
    shared.start_listening();
    settle([&] { return !shared.is_reachable(); });
    EXPECT_FALSE(shared.is_reachable());
    CVTReachability::set_watched_url("http://127.0.0.1:8123");
    EXPECT_TRUE(shared.listening());
    settle([&] { return shared.is_reachable(); });
    EXPECT_TRUE(shared.is_reachable());
    // The shared object outlives this test, so it is not left listening.
    shared.stop_listening();
}

TEST(LifeCycle, NoticesReachLivingListenersOnly) {
    test::LogCapture log;
    auto& cycle = CVTAppLifeCycle::shared();
    auto listener = std::make_shared<Recorder>();
    cycle.add_listener(listener);
    {
        // The block is the only owner this test keeps, so the notices sent afterwards must pass
        // over a listener that is gone.
        auto gone = std::make_shared<Recorder>();
        cycle.add_listener(gone);
    }
    cycle.start_observing();  // no failure whether or not a system bus exists
    // The notices are called by hand, so the test needs no real sleep or shutdown.
    cycle.receive_sleep_note();
    cycle.receive_wake_note();
    cycle.system_will_power_off();
    EXPECT_EQ(listener->events, (std::vector<std::string>{"sleep", "wake", "power_off"}));
    EXPECT_TRUE(log.contains("receiveSleepNote"));
    EXPECT_TRUE(log.contains("systemWillPowerOff"));
}

}  // namespace
