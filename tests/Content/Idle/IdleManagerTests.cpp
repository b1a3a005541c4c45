// The IDLE manager without a server: which accounts get an IDLE connection, how reconciling adds and cancels
// operations, and the back-off of a failing account.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <utility>

#include "../../Accounts/AccountsTestEnvironment.h"
#include "Content/Idle/CVTIdleManager.h"
#include "Content/Idle/ImapSettings.h"
#include "Platform/Foundation/Timer.h"
#include "Store/Model/CVTAccount.h"

namespace vantor {
namespace {

using namespace std::chrono_literals;

// Stays executing until cancelled, as a connection in IDLE does.
class HeldIdle : public CVTIdleImapOperation {
public:
    void run() override {}
};
// Fails at once, as an account whose login is refused.
class FailingIdle : public CVTIdleImapOperation {
public:
    void run() override { finish_error(imap_error::missing_idle_op); }
};

// Goes into IDLE, then loses the connection after the time its address is given.
class DroppingIdle : public CVTIdleImapOperation {
public:
    std::map<std::string, std::chrono::milliseconds> up_for;
    void run() override {
        const auto& mail = account_shadow->mail;
        if (auto listener = idle_event_delegate.lock()) listener->idle_established(mail);
        std::weak_ptr<CVTBaseOperation> weak = shared_self();
        timer_thread::schedule_after(up_for.at(mail), [weak] {
            if (auto self = weak.lock()) self->finish_error(imap_error::missing_idle_op);
        });
    }
};

struct AccountRow {
    const char* mail;
    account_state state;
    std::int16_t push;
    account_type type = account_type::gmail;
};

class IdleManager : public ::testing::Test {
protected:
    test::AccountsTestEnvironment env;
    std::shared_ptr<CVTIdleManager> manager = std::make_shared<CVTIdleManager>();
    std::vector<std::shared_ptr<CVTIdleImapOperation>> created;

    void SetUp() override {
        manager->account_records = [this] {
            return env.store->main_context().fetch_all<CVTAccount>(os::fetch_of<CVTAccount>().order_by("order"));
        };
        manager->make_operation = [this] {
            auto op = std::make_shared<HeldIdle>();
            created.push_back(op);
            return op;
        };
    }
    void TearDown() override {
        manager->idle_queue.cancel_all_operations();
        manager->idle_queue.wait_until_all_finished();
    }

    os::ObjectID add(const AccountRow& row, std::int16_t order) {
        auto id = env.account(row.mail, row.state, order, row.type);
        set_push(id, row.push);
        return id;
    }
    void fail_every_login() {
        manager->make_operation = [this] {
            auto op = std::make_shared<FailingIdle>();
            created.push_back(op);
            return op;
        };
    }
    void set_push(const os::ObjectID& id, std::int16_t push) {
        env.write([&](os::Transaction& t) { t.fetch_existing<CVTAccount>(id)->set_pushState(push); });
    }
    // Reconciles and waits until what it started runs and what it cancelled has ended.
    std::multiset<std::string> reconcile() {
        manager->reconcile();
        EXPECT_TRUE(main_queue::spin_until(
            [&] {
                return std::ranges::all_of(created, [](auto& op) { return op->is_executing() || op->is_finished(); });
            },
            5s));
        std::multiset<std::string> running;
        for (auto& op : created) {
            if (op->is_executing()) running.insert(op->account_shadow->mail);
        }
        return running;
    }
};

TEST_F(IdleManager, EligibleAccountsAreEnabledRealAccountsWithPushDone) {
    const AccountRow rows[] = {
        {"unified", account_state::enabled, 3, account_type::all},  // stands for all accounts
        {"a@vantor.test", account_state::enabled, 3},                // eligible
        {"b@vantor.test", account_state::disabled, 3},               // disabled
        {"c@vantor.test", account_state::enabled, 2},                // push set-up not done
        {"d@vantor.test", account_state::enabled, 3},                // eligible
        {"e@vantor.test", account_state::enabled, 0},                // push off
    };
    std::int16_t order = 0;
    os::ObjectID a;
    for (const auto& row : rows) {
        auto id = add(row, order++);
        if (std::string(row.mail) == "a@vantor.test") a = id;
    }
    auto alias = env.alias(a, "alias@vantor.test");
    set_push(alias, 3);

    std::vector<std::string> mails;
    for (auto& account : manager->eligible_accounts()) mails.push_back(*account->mail());
    EXPECT_EQ(mails, (std::vector<std::string>{"a@vantor.test", "d@vantor.test"}));
}

TEST_F(IdleManager, ReconcileKeepsOneOperationPerEligibleAddress) {
    auto a = add({"a@vantor.test", account_state::enabled, 3}, 0);
    auto b = add({"b@vantor.test", account_state::enabled, 2}, 1);
    add({"d@vantor.test", account_state::enabled, 3}, 2);
    add({"d@vantor.test", account_state::enabled, 3}, 3);  // the same address twice: one connection

    using Set = std::multiset<std::string>;
    struct Step {
        const char* name;
        std::function<void()> change;
        Set running;
    };
    const Step steps[] = {
        {"start", [] {}, Set{"a@vantor.test", "d@vantor.test"}},
        {"again: nothing new", [] {}, Set{"a@vantor.test", "d@vantor.test"}},
        {"push done for b", [&] { set_push(b, 3); }, Set{"a@vantor.test", "b@vantor.test", "d@vantor.test"}},
        {"a disabled",
         [&] { env.write([&](os::Transaction& t) { t.fetch_existing<CVTAccount>(a)->set_accountState(0); }); },
         Set{"b@vantor.test", "d@vantor.test"}},
        {"push away from done everywhere",
         [&] {
             env.write([&](os::Transaction& t) {
                 for (auto& account : t.fetch_all<CVTAccount>(os::fetch_of<CVTAccount>())) account->set_pushState(2);
             });
         },
         Set{}},
    };
    for (const auto& step : steps) {
        step.change();
        main_queue::spin_until([] { return false; }, 50ms);  // the main context takes the change in
        EXPECT_EQ(reconcile(), step.running) << step.name;
    }
    EXPECT_EQ(created.size(), 3u);  // a, d, b: every one created once
    for (auto& op : created) {
        EXPECT_TRUE(op->is_finished());
        EXPECT_FALSE(op->error());  // cancelled, not failed
    }
}

TEST_F(IdleManager, AFailingAccountBacksOffUntilTheNetworkReturns) {
    add({"a@vantor.test", account_state::enabled, 3}, 0);
    fail_every_login();
    auto now = [] { return std::chrono::steady_clock::now(); };
    manager->reconcile();
    ASSERT_TRUE(main_queue::spin_until([&] { return manager->backing_off("a@vantor.test", now()); }, 5s));
    manager->reconcile();
    EXPECT_EQ(created.size(), 1u) << "no new connection while backing off";

    manager->reachability_changed(true);
    ASSERT_TRUE(main_queue::spin_until([&] { return !manager->backing_off("a@vantor.test", now()); }, 5s));
    manager->idle_timer().pause();
    manager->reconcile();
    EXPECT_EQ(created.size(), 2u) << "the network came back: tried at once";
}

// Only a connection that stayed in IDLE for a while ends a back-off: one dropped at once counts as one more
// failure in a row, or a server that takes IDLE and drops it would be tried again every few seconds.
TEST_F(IdleManager, OnlyAConnectionThatStayedUpEndsTheBackOff) {
    add({"drops@vantor.test", account_state::enabled, 3}, 0);
    add({"stays@vantor.test", account_state::enabled, 3}, 1);
    manager->stable_idle = 200ms;
    manager->make_operation = [this] {
        auto op = std::make_shared<DroppingIdle>();
        op->up_for = {{"drops@vantor.test", 0ms}, {"stays@vantor.test", 400ms}};
        created.push_back(op);
        return op;
    };
    auto both_backing_off = [&] {
        auto now = std::chrono::steady_clock::now();
        return manager->backing_off("drops@vantor.test", now) && manager->backing_off("stays@vantor.test", now);
    };
    manager->reconcile();
    ASSERT_TRUE(main_queue::spin_until(both_backing_off, 5s));
    EXPECT_EQ(manager->failures("drops@vantor.test"), 1);
    EXPECT_EQ(manager->failures("stays@vantor.test"), 1);

    // After the first back-off (2 s) both connect again and lose the connection again.
    ASSERT_TRUE(main_queue::spin_until(
        [&] {
            manager->reconcile();
            return created.size() == 4;
        },
        5s));
    ASSERT_TRUE(main_queue::spin_until(both_backing_off, 5s));
    EXPECT_EQ(manager->failures("drops@vantor.test"), 2) << "dropped at once: the back-off doubles";
    EXPECT_EQ(manager->failures("stays@vantor.test"), 1) << "up longer than stable_idle: counting starts again";
}

// An operation leaves the queue before the main thread takes in its end: a tick in between starts no second one.
TEST_F(IdleManager, AnEndedOperationNotYetTakenInIsNotReplaced) {
    add({"a@vantor.test", account_state::enabled, 3}, 0);
    fail_every_login();
    manager->reconcile();
    manager->idle_queue.wait_until_all_finished();  // the main loop has not run: its end is not taken in
    manager->reconcile();
    EXPECT_EQ(created.size(), 1u);
    ASSERT_TRUE(main_queue::spin_until(
        [&] { return manager->backing_off("a@vantor.test", std::chrono::steady_clock::now()); }, 5s));
    manager->reconcile();
    EXPECT_EQ(created.size(), 1u) << "backing off after the failure";
}

// With every eligible account served the timer rests, so an idle client is not woken every two seconds; a
// change of the accounts wakes it and a newly eligible account gets its connection.
TEST_F(IdleManager, TheTimerRestsWhileEveryAccountIsServed) {
    add({"a@vantor.test", account_state::enabled, 3}, 0);
    auto b = add({"b@vantor.test", account_state::enabled, 2}, 1);
    auto accounts = env.store->monitor_list<CVTAccount>(os::fetch_of<CVTAccount>().order_by("order"));
    manager->watch_accounts = [accounts](std::function<void()> changed) {
        accounts->add_observer([changed](const os::ListChange&) { changed(); });
    };
    manager->is_reachable = [] { return true; };
    manager->start_on_main();
    ASSERT_EQ(created.size(), 1u);
    manager->wake();  // as a tick would come
    EXPECT_TRUE(main_queue::spin_until([&] { return !manager->idle_timer().is_running(); }, 10s))
        << "a's connection runs: nothing to wait for";

    set_push(b, 3);
    ASSERT_TRUE(main_queue::spin_until([&] { return created.size() == 2; }, 10s)) << "b's push set-up done";
    EXPECT_EQ(created.back()->account_shadow->mail, "b@vantor.test");
    EXPECT_TRUE(main_queue::spin_until([&] { return !manager->idle_timer().is_running(); }, 10s));
}

TEST(IdleBackoff, DoublesFromTwoSecondsToTheCap) {
    const std::pair<int, int> table[] = {{0, 0}, {1, 2}, {2, 4}, {3, 8}, {7, 128}, {8, 256}, {9, 300}, {40, 300}};
    for (auto [failures, seconds] : table) {
        EXPECT_EQ(CVTIdleManager::backoff_delay(failures), std::chrono::seconds(seconds)) << failures;
    }
}

TEST(IdleSettings, HostPortAndCaComeFromTheServicesFile) {
    test::TempDir dir;
    auto file = dir.path() / "services.ini";
    auto defaults = ImapSettings::load(file);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->host, "imap.gmail.com");
    EXPECT_EQ(defaults->port, 993);
    EXPECT_EQ(defaults->ca_file, "");

    struct Case {
        const char* text;
        bool valid;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"[imap]\nhost = localhost\nport = 1993\nca_file = /tmp/ca.crt\n", true, "localhost", 1993},
        {"[imap]\nport = 0\n", false, "", 0},
        {"[imap]\nport = 99999\n", false, "", 0},
        {"[imap]\nport = 99a\n", false, "", 0},
        {"[imap]\nhost =\n", false, "", 0},
    };
    for (const auto& c : cases) {
        std::ofstream(file) << c.text;
        auto loaded = ImapSettings::load(file);
        ASSERT_EQ(loaded.has_value(), c.valid) << c.text;
        if (!c.valid) continue;
        EXPECT_EQ(loaded->host, c.host);
        EXPECT_EQ(loaded->port, c.port);
        EXPECT_EQ(loaded->ca_file, "/tmp/ca.crt");
    }
}

}  // namespace
}  // namespace vantor
