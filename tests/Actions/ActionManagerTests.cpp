// The action manager's part of the launch: the reset of what an earlier run left pending, and the retry timer
// that follows the network.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <thread>
#include <tuple>

#include "Actions/Manager/CVTActionManager.h"
#include "Actions/Retry/CVTResetPendingActionDataOperation.h"
#include "Core/Lifecycle/CVTReachability.h"
#include "LogCapture.h"
#include "Platform/Foundation/MainQueue.h"
#include "Store/Enumerations/RecordEnumerations.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTLocalMessage.h"
#include "StoreTestEnvironment.h"

namespace vantor {
namespace {

using namespace std::chrono_literals;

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
    test::StoreTestEnvironment env;
    bool online = true;
    CVTReachability reachability(std::make_unique<SwitchedWatcher>(online));
    auto owned = std::make_shared<CVTActionManager>(reachability);  // the manager's posted work holds it weakly
    auto& manager = *owned;
    auto rounds = [&] { return manager.retry_rounds_run(); };

    manager.start_retry_timer(40ms);
    EXPECT_EQ(rounds(), 1);  // the first round runs at once
    EXPECT_TRUE(manager.retry_timer_running());
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (rounds() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_GE(rounds(), 3);

    online = false;
    manager.reachability_changed(false);
    EXPECT_FALSE(manager.retry_timer_running());
    int paused_at = rounds();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(rounds(), paused_at);

    online = true;
    manager.reachability_changed(true);
    EXPECT_EQ(rounds(), paused_at + 1);
    EXPECT_TRUE(manager.retry_timer_running());

    // Terminating: the network's comings and goings no longer restart it.
    manager.pause_retry_timer();
    manager.terminatingx = true;
    manager.reachability_changed(true);
    EXPECT_FALSE(manager.retry_timer_running());
}

// A round that finds nothing to retry rests the timer, so the idle client is not woken every 30 seconds; a run
// that ends (the only way a group becomes failed) starts it again.
TEST(ActionRetryTimer, RestsWhenNothingFailedUntilARunEnds) {
    test::StoreTestEnvironment env;
    bool online = true;
    CVTReachability reachability(std::make_unique<SwitchedWatcher>(online));
    auto owned = std::make_shared<CVTActionManager>(reachability);
    auto& manager = *owned;
    manager.start_retry_timer(40ms);
    EXPECT_TRUE(main_queue::spin_until([&] { return !manager.retry_timer_running(); }, 10s)) << "nothing failed";
    EXPECT_GE(manager.retry_rounds_run(), 1);

    manager.run_action_shadows({});
    EXPECT_TRUE(main_queue::spin_until([&] { return manager.retry_timer_running(); }, 10s)) << "a run ended";
    manager.pause_retry_timer();
    manager.action_remote_queue.wait_until_all_finished();
}

TEST(ActionRetryTimer, OfflineAtStartWaitsAndAResetThatFailsStartsItAllTheSame) {
    test::LogCapture log;
    bool online = false;
    CVTReachability reachability(std::make_unique<SwitchedWatcher>(online));
    auto owned = std::make_shared<CVTActionManager>(reachability);  // the manager's posted work holds it weakly
    auto& manager = *owned;
    // No store: the reset fails, is logged, and the timer is made anyway (not started while offline).
    os::ObjectStore::set_default_store(nullptr);
    manager.reset_pending_actions_then_start_retries(30s);
    ASSERT_TRUE(main_queue::spin_until([&] { return manager.has_retry_timer(); }, 5s));
    EXPECT_EQ(log.count_starting_with("reset_pending_actions "), 1);
    EXPECT_EQ(manager.retry_rounds_run(), 0);
    EXPECT_FALSE(manager.retry_timer_running());
    // Online again: each round queries the store, and without one says so; the next round tries again.
    online = true;
    manager.reachability_changed(true);
    manager.reachability_changed(true);
    EXPECT_EQ(manager.retry_rounds_run(), 2);
    EXPECT_TRUE(main_queue::spin_until([&] { return log.count_starting_with("retry_actions_round error ") == 2; }, 60s));
    manager.pause_retry_timer();
}

// A command's records are queued to be written before what waits on the local queue with normal priority; searches
// and cleanings answer their callers.
TEST(ActionManagerQueues, RecordCreationGoesFirstAndSearchesAnswer) {
    test::StoreTestEnvironment env;
    test::LogCapture log;
    bool online = true;
    CVTReachability reachability(std::make_unique<SwitchedWatcher>(online));
    auto owned = std::make_shared<CVTActionManager>(reachability);  // the manager's posted work holds it weakly
    auto& manager = *owned;
    auto folder = env.write([](os::Transaction& t) {
        auto f = t.create<CVTFolder>();
        f->set_account(t.create<CVTAccount>());
        return f;
    });
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    manager.action_local_queue.add_block([opened] { opened.wait(); });
    manager.action_local_queue.add_block([] {});  // a retry query waiting with normal priority
    std::promise<std::optional<CVTError>> created;
    auto info = std::make_shared<CVTRunActionInfo>(folder);
    info->action_type = cvt_action_type::archive;
    info->block = [&](std::optional<CVTError> error) { created.set_value(error); };
    manager.run_action_info(info);
    std::vector<QueuePriority> waiting;
    for (const auto& op : manager.action_local_queue.operations()) waiting.push_back(op->queue_priority());
    EXPECT_EQ(waiting, (std::vector<QueuePriority>{QueuePriority::normal, QueuePriority::normal, QueuePriority::very_high}));
    gate.set_value();
    auto answered = created.get_future();
    ASSERT_EQ(answered.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(answered.get(), CVTError(action_error::missing_threads_messages));  // no thread given

    // A search without a folder fails as such; cleanings answer with their counts.
    std::promise<std::optional<CVTError>> searched;
    manager.run_search(CVTSearchInfo{}, [&](std::optional<CVTError> error) { searched.set_value(error); });
    auto search = searched.get_future();
    ASSERT_EQ(search.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(search.get(), CVTError(data_error::missing_folder));

    // Index 0 and nothing to wipe: "nothing to count" at once, then the cleaning's own answer.
    std::vector<std::pair<std::optional<std::int64_t>, std::optional<CVTError>>> cleaned;
    std::promise<void> both;
    manager.clean_search(0, false, [&](std::optional<std::int64_t> count, std::optional<CVTError> error) {
        cleaned.emplace_back(count, error);
        if (cleaned.size() == 2) both.set_value();
    });
    ASSERT_EQ(both.get_future().wait_for(60s), std::future_status::ready);
    EXPECT_EQ(cleaned[0], std::make_pair(std::optional<std::int64_t>{}, std::optional<CVTError>{}));
    EXPECT_EQ(cleaned[1], std::make_pair(std::optional<std::int64_t>{0}, std::optional<CVTError>{}));
}

}  // namespace
}  // namespace vantor
