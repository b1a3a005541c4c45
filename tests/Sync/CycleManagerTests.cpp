/*
 * Drives the cycle manager with replaced refresh operations and checks when refreshes start, how
 * many run together and how their end is reported. A request passes through run_refresh to the
 * manager's queue, the operation finishes on another thread, and the listener hears of the end
 * once the main queue is turned. The tests therefore spin the main queue wherever they wait for
 * such notices. Hooks on the services object supply accounts, inboxes and the clean-up operation,
 * and cycle_active decides whether the calls that depend on a started cycle do their work. The
 * last tests cover a manager destroyed early and the clean-up of old threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "../Store/StoreTestEnvironment.h"
#include "Actions/Cleanup/CVTCleanFolderlessMessagesActionDataOperation.h"
#include "Sync/Cycle/CVTAppCycleManager.h"
#include "LogCapture.h"
#include "Platform/Foundation/MainQueue.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTThread.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

// A refresh the test releases by hand, recording what it was asked.
class HeldRefresh : public CVTAppCycleManager::RefreshOperation {
public:
    // Static because the manager creates the operations through a factory and the tests hold no
    // handle on them. The values outlive a single test, so SetUp resets them.
    static inline std::atomic<int> running{0}, peak{0}, started{0};
    static inline std::atomic<bool> release{true};
    void execute() override {
        int now = ++running;
        ++started;
        // Raises peak to now without losing a higher value from another thread. A failed exchange
        // loads the current peak into seen and the test is repeated: with now 3 and peak 2 it
        // stores 3, but if another thread has stored 4 meanwhile, the loop ends and 4 stays.
        for (int seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
        }
        // The detached thread needs its own reference, since execute returns long before the
        // operation finishes.
        auto self = shared_self();
        std::thread([self] {
            while (!release) std::this_thread::sleep_for(1ms);
            // Must come before finish, which frees a place in the queue. In the other order the
            // next operation could start while this one is still counted, and peak could read 5
            // with four places.
            --running;
            self->finish();
        }).detach();
    }
};

// Records the notices in the order they arrive, so a test can compare counts and contents after
// spinning the main queue.
class Listener : public XCycleProtocolEventProtocol {
public:
    std::vector<CVTMultipleRefreshInfo> started;
    std::vector<std::optional<CVTError>> finished;
    int ended = 0;
    void refresh_started(const CVTMultipleRefreshInfo& request) override { started.push_back(request); }
    void refresh_finished(const CVTMultipleRefreshInfo&, const std::optional<CVTError>& error) override {
        finished.push_back(error);
    }
    void refresh_ended() override {
        // Checked before ended is raised: at the first end ended is 0 and one finished entry must
        // be there, at the second two. This fixes the order of finished before ended for each
        // refresh.
        EXPECT_EQ(finished.size(), static_cast<std::size_t>(ended + 1)) << "told how it ended first";
        ++ended;
    }
};

class Cycle : public ::testing::Test {
protected:
    test::LogCapture log;
    std::unique_ptr<CVTAppCycleManager> cycle = std::make_unique<CVTAppCycleManager>();
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
    // Read through the is_reachable lambda at the time of the call, so a test can cut the
    // connection in the middle of a cycle.
    bool reachable = true;
    std::vector<bool> host_answers;
    // The test's own services, which its cycle asks.
    std::shared_ptr<Services> services = std::make_shared<Services>();

    void SetUp() override {
        cycle->services = services;
        HeldRefresh::running = 0;
        HeldRefresh::peak = 0;
        HeldRefresh::started = 0;
        // Open by default, so a refresh ends as soon as its thread looks. A test that wants to
        // hold refreshes sets it to false first.
        HeldRefresh::release = true;
        cycle->make_refresh_operation = [](const CVTMultipleRefreshInfo&) { return std::make_shared<HeldRefresh>(); };
        cycle->is_reachable = [this] { return reachable; };
        cycle->host_answered = [this](bool answered) { host_answers.push_back(answered); };
        // Short enough for several ticks within one test.
        cycle->inbox_interval = 50ms;
        cycle->cycle_multi_delegate.add(listener);
    }
    void TearDown() override {
        // The order matters. The timer stops first so that no tick adds work, then held refreshes
        // are let go, because waiting for the queue would otherwise not end.
        cycle->inbox_timer().pause();
        HeldRefresh::release = true;
        cycle->refresh_folder_queue.wait_until_all_finished();
        // The condition stays false, so this turns the main queue for the full 20 ms and delivers
        // notices still waiting there while the listener and the lambdas' captured fixture exist.
        main_queue::spin_until([] { return false; }, 20ms);
    }
};

TEST_F(Cycle, StartRefreshesEveryInboxThenTicksWhileReachable) {
    cycle->start_cycle();
    ASSERT_TRUE(cycle->cycle_active);
    // Checked without spinning: the first request is announced within start_cycle itself.
    ASSERT_FALSE(listener->started.empty());
    auto& first = listener->started.front();
    EXPECT_EQ(first.folder_type, folder_type::inbox);
    // Folder type alone is set, with neither an account nor a folder, which makes the request
    // cover the inboxes of all accounts.
    EXPECT_FALSE(first.folder_type_account);
    EXPECT_FALSE(first.folder);
    ASSERT_TRUE(main_queue::spin_until([&] { return listener->started.size() >= 3; }, 5s));
    EXPECT_GE(log.count_starting_with("inbox_sync"), 2);

    reachable = false;
    main_queue::spin_until([] { return false; }, 100ms);  // let a tick already on its way land
    auto before = listener->started.size();
    auto logged = log.count_starting_with("inbox_sync");
    // A span of 250 ms holds about five intervals of 50 ms, so unchanged counts mean that the
    // ticks do nothing while unreachable, not that none was due.
    main_queue::spin_until([] { return false; }, 250ms);
    EXPECT_EQ(listener->started.size(), before);
    EXPECT_EQ(log.count_starting_with("inbox_sync"), logged);
}

TEST_F(Cycle, FiveRequestsRunFourAtOnceAndEachEnds) {
    HeldRefresh::release = false;
    for (int i = 0; i < 5; ++i) cycle->run_refresh(CVTMultipleRefreshInfo::inbox_request());
    ASSERT_TRUE(main_queue::spin_until([] { return HeldRefresh::started == 4; }, 5s));
    // Gives a fifth operation time to start wrongly. Without the pause, the check for 4 would pass
    // at the moment the fourth began.
    main_queue::spin_until([] { return false; }, 50ms);
    EXPECT_EQ(HeldRefresh::started.load(), 4);
    HeldRefresh::release = true;
    ASSERT_TRUE(main_queue::spin_until([&] { return listener->ended == 5; }, 5s));
    // The fifth request has run by now as well, so a peak of 4 shows that it waited for a place.
    EXPECT_EQ(HeldRefresh::peak.load(), 4);
    EXPECT_EQ(listener->started.size(), 5u);
}

TEST_F(Cycle, SingleFolderRequestsBeforeTheCycleStarts) {
    bool called = false;
    // The cycle is not active, so this request for a plain refresh is answered within the call,
    // without an error and without a refresh.
    cycle->refresh_folder(nullptr, false, nullptr, [&](std::optional<CVTError> error) {
        called = true;
        EXPECT_FALSE(error);
    });
    EXPECT_TRUE(called);
    EXPECT_TRUE(listener->started.empty());

    std::atomic<bool> paged{false};
    // The same call with its second argument true asks for more messages and does run before the
    // cycle starts. It arrives as load_more without a folder type.
    cycle->refresh_folder(nullptr, true, nullptr, [&](std::optional<CVTError>) { paged = true; });
    ASSERT_TRUE(main_queue::spin_until([&] { return paged.load(); }, 5s));
    ASSERT_EQ(listener->started.size(), 1u);
    EXPECT_TRUE(listener->started[0].load_more);
    EXPECT_FALSE(listener->started[0].folder_type);

    bool cleaned = false;
    // Also answered at once before the cycle starts. No clean-up hook is set here, yet there is no
    // error, because an inactive cycle has nothing to clean.
    cycle->clean_on_resign_active([&](std::optional<CVTError> error) {
        cleaned = true;
        EXPECT_FALSE(error);
    });
    EXPECT_TRUE(cleaned);
}

TEST_F(Cycle, AFailedRefreshIsLoggedEndedAndReported) {
    struct Case {
        std::string name;
        std::optional<CVTError> error;
        bool host_answered;
        std::string logged;
    };
    // The third column separates whether the host answered from whether the refresh worked: HTTP
    // 500 and a failure of the app's own both count as answered, and a URL-level failure does not.
    const std::vector<Case> cases = {
        {"a failure of ours", CVTError(data_error::missing_folder), true, "refresh_folder_op missing_folder"},
        {"a server error", CVTError::platform(error_domain::http, 500, "Backend Error"), true, "refresh_folder_op HTTP 500"},
        {"no connection", CVTError::platform(error_domain::url, 7, "Couldn't connect to server"), false,
         "refresh_folder_op URLSession 7"},
        {"a success", std::nullopt, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        listener->finished.clear();
        listener->ended = 0;
        host_answers.clear();
        // Takes a copy of the error, because the cycle keeps this factory after the loop has moved
        // on to the next case.
        cycle->make_refresh_operation = [error = c.error](const CVTMultipleRefreshInfo&) {
            auto op = std::make_shared<CVTAppCycleManager::RefreshOperation>();
            op->execute_block = [error](const CVTBaseOperation::Ptr& self) {
                // An error thrown from the block ends the operation with that error, so finish is
                // called on the success path alone.
                if (error) throw *error;
                self->finish();
            };
            return op;
        };
        std::optional<CVTError> reported;
        std::atomic<bool> done{false};
        // The log keeps growing over the cases, so the count from before is the base and exactly
        // one more line is expected.
        int logged = c.logged.empty() ? 0 : log.count_starting_with(c.logged);
        cycle->run_refresh(CVTMultipleRefreshInfo::inbox_request(), [&](std::optional<CVTError> error) {
            reported = error;
            done = true;
        });
        // The completion and the listener's end notice are separate signals, so both are awaited.
        // The error is stored before done is set, so it can be read once done is true.
        ASSERT_TRUE(main_queue::spin_until([&] { return done && listener->ended == 1; }, 5s));
        EXPECT_EQ(reported, c.error);
        ASSERT_EQ(listener->finished.size(), 1u);
        EXPECT_EQ(listener->finished[0], c.error);
        EXPECT_EQ(host_answers, std::vector<bool>{c.host_answered});
        if (!c.logged.empty()) {
            EXPECT_EQ(log.count_starting_with(c.logged), logged + 1);
        }
    }
}

TEST_F(Cycle, UnknownAddressDoesNothing) {
    // Set directly instead of through start_cycle, which would send an inbox refresh of its own
    // and spoil the check for an empty list.
    cycle->cycle_active = true;
    services->hooks<CycleHooks>().account_with_mail = [](const std::string&) { return nullptr; };
    services->hooks<CycleHooks>().inbox_of = [](const CVTAccountShadow&) { return nullptr; };
    bool called = false;
    cycle->refresh_for_mail("nobody@vantor.test", [&](std::optional<CVTError>) { called = true; });
    main_queue::spin_until([] { return false; }, 50ms);
    // For an address without an account the completion is not called at all, unlike the inactive
    // cycle, which answers at once. A caller must not wait for it.
    EXPECT_FALSE(called);
    EXPECT_TRUE(listener->started.empty());
}

TEST_F(Cycle, MailForAnAccountRefreshesItsInboxAsNewMail) {
    test::StoreTestEnvironment env;
    auto [account, inbox] = env.write([](os::Transaction& t) {
        auto owner = t.create<CVTAccount>();
        owner->set_mail("idle@vantor.test");
        auto folder = t.create<CVTFolder>();
        folder->set_account(owner);
        folder->set_path("INBOX");
        folder->set_gmailLabelId("INBOX");
        return std::pair(std::make_shared<CVTAccountShadow>(*owner), std::make_shared<CVTFolderShadow>(*folder));
    });
    cycle->cycle_active = true;
    services->hooks<CycleHooks>().account_with_mail = [account](const std::string&) { return account; };
    services->hooks<CycleHooks>().inbox_of = [inbox](const CVTAccountShadow&) { return inbox; };
    std::atomic<bool> done{false};
    cycle->refresh_for_mail("idle@vantor.test", [&](std::optional<CVTError>) { done = true; });
    ASSERT_TRUE(main_queue::spin_until([&] { return done.load(); }, 5s));
    ASSERT_EQ(listener->started.size(), 1u);
    // The folder must be the one the inbox_of hook returned, and new_mail tells this refresh apart
    // from a timed one.
    EXPECT_EQ(listener->started[0].folder, inbox);
    EXPECT_TRUE(listener->started[0].new_mail);
}

// A cycle goes with the services that hold it; a refresh of its that ends afterwards leaves it alone.
TEST(CycleLifetime, ARefreshEndingAfterItsCycleHasGoneLeavesItAlone) {
    test::LogCapture log;
    auto listener = std::make_shared<Listener>();
    auto cycle = std::make_unique<CVTAppCycleManager>();
    cycle->services = std::make_shared<Services>();
    cycle->cycle_multi_delegate.add(listener);
    cycle->make_refresh_operation = [](const CVTMultipleRefreshInfo&) {
        auto op = std::make_shared<CVTAppCycleManager::RefreshOperation>();
        op->execute_block = [](const CVTBaseOperation::Ptr& self) { self->finish(); };
        return op;
    };
    std::atomic<bool> done{false};
    cycle->run_refresh(CVTMultipleRefreshInfo::inbox_request(), [&](std::optional<CVTError>) { done = true; });
    // Waits without turning the main queue: the refresh's end notice stays queued there.
    while (!done) std::this_thread::sleep_for(1ms);
    // The completion may run before the queue has let go of the operation, so the queue is drained
    // before the manager that owns it is destroyed.
    cycle->refresh_folder_queue.wait_until_all_finished();
    cycle.reset();
    // Now the queued end notice runs, with its manager gone. It has to notice that and do nothing,
    // hence one start and no end at the listener.
    main_queue::spin_until([] { return false; }, 50ms);
    EXPECT_EQ(listener->started.size(), 1u);
    EXPECT_EQ(listener->ended, 0);
}

TEST(CycleCleaning, DeletesDayOldThreadsWithoutFoldersOnly) {
    test::StoreTestEnvironment env;
    test::LogCapture log;
    // Thirty hours is past the one-day limit with six to spare, so the result does not hang on a
    // few seconds of run time.
    auto old = std::chrono::system_clock::now() - std::chrono::hours(30);
    env.write([&](os::Transaction& t) {
        auto stale = t.create<CVTThread>();
        stale->set_gmailThreadId("stale");
        stale->set_updateDate(old);  // set in the transaction: the save hook keeps it
        auto fresh = t.create<CVTThread>();
        fresh->set_gmailThreadId("fresh");
        return true;
    });
    CVTAppCycleManager cycle;
    cycle.services = std::make_shared<Services>();
    cycle.cycle_active = true;
    int limit = 0;
    // The hook records the number of threads asked for and builds the operation without it, so the
    // limit of 100 is checked as the manager's choice and not through the deletion.
    cycle.services->hooks<CycleHooks>().make_clean_messages_operation = [&](int asked) -> CVTBaseOperation::Ptr {
        limit = asked;
        return std::make_shared<CVTCleanFolderlessMessagesActionDataOperation>();
    };
    std::atomic<bool> done{false};
    cycle.clean_on_resign_active([&](std::optional<CVTError> error) {
        EXPECT_FALSE(error);
        done = true;
    });
    ASSERT_TRUE(main_queue::spin_until([&] { return done.load(); }, 5s));
    auto left = env.write([](os::Transaction& t) {
        std::vector<std::string> ids;
        for (auto& thread : t.fetch_all<CVTThread>(os::FetchRequest())) ids.push_back(thread->gmailThreadId().value_or(""));
        return ids;
    });
    EXPECT_EQ(left, std::vector<std::string>{"fresh"});
    EXPECT_EQ(limit, 100);
}

TEST(CycleCleaning, WithoutTheActionsCleanUpFailsInsteadOfReportingDone) {
    test::LogCapture log;
    CVTAppCycleManager cycle;
    // Needed to get past the early answer of an inactive cycle, which reports success. With no
    // hooks to supply the operation, the call must then hand back an error and log one line.
    cycle.cycle_active = true;
    std::optional<CVTError> reported;
    bool called = false;
    cycle.clean_on_resign_active([&](std::optional<CVTError> error) {
        called = true;
        reported = error;
    });
    ASSERT_TRUE(called);
    EXPECT_TRUE(reported);
    EXPECT_EQ(log.count_starting_with("clean_on_resign_active not available"), 1);
}

}  // namespace
