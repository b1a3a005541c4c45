// The action manager's part of the launch: the reset of what an earlier run left pending, and the retry timer
// that follows the network.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <tuple>

#include "Actions/Manager/CVTActionManager.h"
#include "Actions/Manager/CVTResetPendingActionDataOperation.h"
#include "Core/Lifecycle/CVTReachability.h"
#include "LogCapture.h"
#include "Platform/Foundation/MainQueue.h"
#include "Store/Enumerations/RecordEnumerations.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTLocalMessage.h"
#include "StoreTestEnvironment.h"

namespace vantor {
namespace {

using namespace std::chrono_literals;
using state = cvt_action_run_state;

std::int16_t raw(state s) { return static_cast<std::int16_t>(s); }

TEST(ResetPendingActions, OldestPendingActionsFailUpToTheLimitAndEditedDraftsAreReleased) {
    test::StoreTestEnvironment env;
    test::LogCapture log;
    auto now = std::chrono::system_clock::now();
    // Name, state and age in hours: the three oldest pending ones fail, the newest pending one stays.
    const std::vector<std::tuple<std::string, state, int>> actions = {
        {"running-old", state::running, 9}, {"retrying", state::retryng, 8}, {"created", state::created, 7},
        {"running-new", state::running, 1}, {"done", state::done, 10},        {"canceled", state::canceled, 10},
    };
    env.write([&](os::Transaction& t) {
        for (auto& [name, s, hours] : actions) {
            auto a = t.create<CVTAction>();
            a->set_action_type(name);
            a->set_action_run_state(raw(s));
            a->set_updateDate(now - std::chrono::hours(hours));
        }
        auto editing = t.create<CVTLocalMessage>();
        editing->set_local_draft(1);
        editing->set_local_editing_draft(1);
        editing->set_draft_is_online(1);
        auto unsent = t.create<CVTLocalMessage>();
        unsent->set_local_draft(1);
        unsent->set_draft_is_online(0);
    });

    auto reset = make_op<CVTResetPendingActionDataOperation>();
    reset->limit = 3;
    OperationQueue queue("reset", 1);
    queue.add_operations({reset}, true);
    ASSERT_FALSE(reset->error()) << reset->error()->text();

    auto states = env.write([](os::Transaction& t) {
        std::map<std::string, std::int16_t> out;
        for (auto& a : t.fetch_all<CVTAction>(os::fetch_of<CVTAction>())) out[*a->action_type()] = a->action_run_state();
        return out;
    });
    EXPECT_EQ(states, (std::map<std::string, std::int16_t>{{"running-old", raw(state::failed)},
                                                           {"retrying", raw(state::failed)},
                                                           {"created", raw(state::failed)},
                                                           {"running-new", raw(state::running)},
                                                           {"done", raw(state::done)},
                                                           {"canceled", raw(state::canceled)}}));
    auto editing = env.write([](os::Transaction& t) {
        int n = 0;
        for (auto& d : t.fetch_all<CVTLocalMessage>(os::fetch_of<CVTLocalMessage>())) n += d->local_editing_draft();
        return n;
    });
    EXPECT_EQ(editing, 0);
    // The unsent draft waits for the draft subsystem, and the log says so.
    EXPECT_EQ(log.count_starting_with("reset_pending_actions 1 deleted or unsent drafts: draft repair not available"), 1);
}

// A watcher the test switches by hand.
class SwitchedWatcher : public ReachabilityWatcher {
public:
    explicit SwitchedWatcher(bool& reachable) : reachable_(reachable) {}
    bool is_reachable() const override { return reachable_; }
    void start(Handler) override {}
    void stop() override {}

private:
    bool& reachable_;
};

TEST(ActionRetryTimer, RunsAtOnceWhenOnlineAndFollowsTheNetwork) {
    bool online = true;
    CVTReachability reachability(std::make_unique<SwitchedWatcher>(online));
    CVTActionManager manager(reachability);
    std::atomic<int> rounds{0};
    manager.run_retry_round = [&] { ++rounds; };

    manager.start_retry_timer(40ms);
    EXPECT_EQ(rounds, 1);  // the first round runs at once
    EXPECT_TRUE(manager.retry_timer_running());
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (rounds < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_GE(rounds, 3);

    online = false;
    manager.reachability_changed(false);
    EXPECT_FALSE(manager.retry_timer_running());
    int paused_at = rounds;
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(rounds, paused_at);

    online = true;
    manager.reachability_changed(true);
    EXPECT_EQ(rounds, paused_at + 1);
    EXPECT_TRUE(manager.retry_timer_running());

    // Terminating: the network's comings and goings no longer restart it.
    manager.pause_retry_timer();
    manager.terminatingx = true;
    manager.reachability_changed(true);
    EXPECT_FALSE(manager.retry_timer_running());
}

TEST(ActionRetryTimer, OfflineAtStartWaitsAndAResetThatFailsStartsItAllTheSame) {
    test::LogCapture log;
    bool online = false;
    CVTReachability reachability(std::make_unique<SwitchedWatcher>(online));
    CVTActionManager manager(reachability);
    // No store: the reset fails, is logged, and the timer is made anyway (not started while offline).
    os::ObjectStore::set_default_store(nullptr);
    manager.reset_pending_actions_then_start_retries(30s);
    ASSERT_TRUE(main_queue::spin_until([&] { return manager.has_retry_timer(); }, 5s));
    EXPECT_EQ(log.count_starting_with("reset_pending_actions "), 1);
    EXPECT_EQ(manager.retry_rounds_run(), 0);
    EXPECT_FALSE(manager.retry_timer_running());
    // Without an action pipeline a round says once that it has nothing to run.
    online = true;
    manager.reachability_changed(true);
    manager.reachability_changed(true);
    EXPECT_EQ(manager.retry_rounds_run(), 2);
    EXPECT_EQ(log.count_starting_with("retry_actions_round not available"), 1);
    manager.pause_retry_timer();
}

}  // namespace
}  // namespace vantor
