/*
 * Runs the start-up operations against a test store and checks which account ends up selected,
 * what state the unified account has and when the sign-in page opens. The fixture installs a
 * browser that counts openings but gives no answer, and collects the errors handed to the
 * show_error hook. A test fills the store through env, passes the manager to an operation as
 * xaccount_protocol, lets it run, then reads the outcome from the manager or the store. The
 * remembered address lives in UserDefaults, outside both, so it has to be set or removed
 * explicitly.
 */
#include <gtest/gtest.h>

#include "Accounts/Manager/CVTAccountManager.h"
#include "Accounts/SignIn/BrowserOpener.h"
#include "Accounts/SignIn/CVTSignInHolder.h"
#include "Accounts/Startup/CVTAccountCheckAddFirstOperation.h"
#include "Accounts/Startup/CVTAccountCheckSelectionOperation.h"
#include "Accounts/Startup/CVTAllAccountManagerVisiblityOperation.h"
#include "AccountsPeer.h"
#include "AccountsTestEnvironment.h"
#include "LogCapture.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

// The browser the user closed: the sign-in waits for nothing and times out.
class ClosedBrowser : public BrowserOpener {
public:
    // The Done callback is dropped uncalled, so the page stays open from the sign-in's point of
    // view. The counter is atomic because the test polls it while an operation is still running.
    void open(const std::string&, Done) override { ++opened; }
    std::atomic<int> opened{0};
};

class StartupTest : public ::testing::Test {
protected:
    // The hooks must be in place before an operation runs. The peer set up here is undone in
    // TearDown, so the two calls belong together.
    void SetUp() override {
        test::use_accounts_peer();
        manager = std::make_shared<CVTAccountManager>();
        browser = std::make_shared<ClosedBrowser>();
        env.services->hooks<BrowserOpenerHooks>().object = browser;
        env.services->hooks<CVTAccountsHooks>().show_error = [this](const CVTError& error) { shown.push_back(error); };
    }
    void TearDown() override { test::forget_accounts_peer(); }
    // Gives nullopt both when no account is selected and when the selected one has no address.
    std::optional<std::string> selected() {
        return manager->my_selected_account ? manager->my_selected_account->mail() : std::nullopt;
    }
    // The fetched row is dereferenced unchecked, so the unified account (accountType 1) must exist
    // before this is called.
    int unified_state() {
        return env.write([](os::Transaction& t) {
            return t.fetch_one<CVTAccount>(os::fetch_of<CVTAccount>().where(os::key("accountType") == 1))
                ->accountState();
        });
    }

    test::AccountsTestEnvironment env;
    std::shared_ptr<CVTAccountManager> manager;
    std::shared_ptr<ClosedBrowser> browser;
    std::vector<CVTError> shown;
};

TEST_F(StartupTest, TheUnifiedAccountShowsOnlyWithTwoEnabledRealAccounts) {
    auto without = make_op<CVTAllAccountManagerVisiblityOperation>();
    env.run({without});  // no unified account: nothing to do, no failure
    EXPECT_FALSE(without->error());

    // The unified account starts disabled, so the first step must leave it alone and the second
    // must switch it on.
    env.account("All", account_state::disabled, -1, account_type::all);
    auto ann = env.account("ann@vantor.test");
    env.alias(ann, "team@vantor.test");
    env.account("bob@vantor.test", account_state::disabled, 1);
    struct Step {
        std::string add;
        account_state state;
        account_state unified;
    };
    // The steps build on one store. At first only ann counts, because team is an alias and bob is
    // disabled: one account, so disabled. Adding cid makes two, so enabled.
    const Step steps[] = {
        {"", account_state::enabled, account_state::disabled},  // one real account, an alias, a disabled one
        {"cid@vantor.test", account_state::enabled, account_state::enabled},
    };
    for (const auto& s : steps) {
        // An empty address adds nothing, so that step tests the accounts created above as they
        // are.
        if (!s.add.empty()) env.account(s.add, s.state, 2);
        env.run({make_op<CVTAllAccountManagerVisiblityOperation>()});
        EXPECT_EQ(unified_state(), raw_value(s.unified)) << s.add;
    }
}

TEST_F(StartupTest, SelectionRestoresTheLastAccountOrFallsBack) {
    env.account("All", account_state::disabled, -1, account_type::all);
    // The last argument is the order. Bob has 0 and ann 1, so bob is the fallback although ann was
    // created first.
    auto ann = env.account("ann@vantor.test", account_state::enabled, 1);
    auto bob = env.account("bob@vantor.test", account_state::enabled, 0);
    env.alias(ann, "team@vantor.test");
    env.folder(ann, folder_type::inbox, "INBOX");
    env.folder(bob, folder_type::inbox, "INBOX");

    struct Case {
        std::optional<std::string> last_email;
        bool unified_enabled;
        std::optional<std::string> selected;
    };
    // The fallback answers follow the order values: All at -1 if it is enabled, then bob at 0. A
    // remembered "All" that is disabled therefore gives bob, and no remembered address with All
    // enabled gives All.
    const Case cases[] = {
        {"ann@vantor.test", false, "ann@vantor.test"},
        {" ANN@vantor.test", false, "ann@vantor.test"},  // addresses compare trimmed, without letter case
        {"team@vantor.test", false, "bob@vantor.test"},  // aliases are never chosen: first by order
        {"All", true, "All"},
        {"All", false, "bob@vantor.test"},
        {std::nullopt, true, "All"},
        {"gone@vantor.test", false, "bob@vantor.test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last_email.value_or("<none>"));
        // The store is shared by the cases, so the unified account's state is written anew for
        // each one.
        env.write([&](os::Transaction& t) {
            t.fetch_one<CVTAccount>(os::fetch_of<CVTAccount>().where(os::key("accountType") == 1))
                ->set_accountState(c.unified_enabled ? 1 : 0);
        });
        if (c.last_email) {
            UserDefaults::standard().set("last_email", *c.last_email);
        } else {
            // Without the removal this case would still read the address stored by the case before
            // it.
            UserDefaults::standard().remove("last_email");
        }
        // The previous case's choice is dropped, so the expected account can come only from this
        // run.
        manager->my_selected_account.reset();
        manager->my_selected_folder.reset();
        auto check = make_op<CVTAccountCheckSelectionOperation>();
        check->xaccount_protocol = manager;
        env.run({check});
        EXPECT_EQ(selected(), c.selected);
    }

    // No enabled account: nothing is selected and nothing fails.
    env.write([](os::Transaction& t) {
        // This disables the unified account and the alias too, so no row of any type is left to
        // fall back on.
        for (auto& a : t.fetch_all<CVTAccount>(os::fetch_of<CVTAccount>())) a->set_accountState(0);
    });
    manager->my_selected_account.reset();
    auto none = make_op<CVTAccountCheckSelectionOperation>();
    none->xaccount_protocol = manager;
    env.run({none});
    EXPECT_FALSE(none->error());
    EXPECT_EQ(selected(), std::nullopt);

    // Without a manager the choice has no key: invalid_input, kept on the step.
    auto keyless = make_op<CVTAccountCheckSelectionDataOperation>();
    env.run({keyless});
    // The assertion stops the test before the next line dereferences an absent error.
    ASSERT_TRUE(keyless->error());
    EXPECT_TRUE(keyless->error()->is(operation_error::invalid_input));
}

// Follows start-up twice on one store: first with a disabled account only, which opens the
// sign-in, then with an enabled one, which must not.
TEST_F(StartupTest, WithoutAnEnabledAccountTheSignInOpensAndACancelIsNotShown) {
    test::LogCapture log;
    env.account("old@vantor.test", account_state::disabled);
    auto start = make_op<CVTCreateAccountManagerOperation>();
    start->xaccount_protocol = manager;
    start->add_account_controller = std::make_shared<CVTAddAccountCreateViewControllerProtocol>();
    start->complete_block = [](const CVTBaseOperation::Ptr& op) { CVTCreateAccountManagerOperation::report_error(op); };
    // The operation is queued without waiting, so the test thread is free to run main-queue work
    // in spin_until while start-up proceeds.
    OperationQueue queue("start", 1);
    queue.add_operation(start);
    // Start-up does not wait for the sign-in: it finishes while the browser page is still open.
    ASSERT_TRUE(main_queue::spin_until([&] { return start->is_finished() && browser->opened.load() == 1; }, 10s));
    EXPECT_FALSE(start->error());
    // The browser gives no answer, so the cancel is what ends the pending sign-in here. It must
    // reach the log but not the show_error hook.
    CVTSignInHolder::shared()->cancel_pending();
    ASSERT_TRUE(main_queue::spin_until(
        [&] { return log.count_starting_with("CVTCreateAccountManagerOperation user_canceled") == 1; }, 120s));
    EXPECT_TRUE(shown.empty());
    // The unified account exists and the selection check ran (and found nothing).
    EXPECT_EQ(unified_state(), raw_value(account_state::disabled));
    EXPECT_EQ(selected(), std::nullopt);

    // With an enabled account the sign-in stays closed.
    env.account("ann@vantor.test");
    auto again = make_op<CVTCreateAccountManagerOperation>();
    again->xaccount_protocol = manager;
    again->add_account_controller = start->add_account_controller;
    // This run is waited for, so the results can be checked at once. The opening count carries
    // over from the first run: still 1 means no second page.
    env.run({again});
    EXPECT_FALSE(again->error());
    EXPECT_EQ(browser->opened.load(), 1);
    EXPECT_EQ(selected(), "ann@vantor.test");
}

}  // namespace
