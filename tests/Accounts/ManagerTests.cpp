/*
 * Checks which events the account manager sends when accounts, folders and threads are selected,
 * and which accounts it lists. Accounts and folders are written to the test environment's store
 * and handed to the manager as main-context records. A Recorder registered as listener keeps the
 * events in order, while a hook notes the folders to be refreshed. The tests compare these lists,
 * along with the address stored under last_email, with what a sequence of calls should leave
 * behind.
 */
#include <gtest/gtest.h>

#include "Accounts/Manager/CVTAccountManager.h"
#include "AccountsTestEnvironment.h"
#include "Store/Model/CVTThread.h"

using namespace vantor;

namespace {

struct Event {
    std::string account;  // mail of the account at delivery, "-" for none
    std::string folder;   // path of the folder at delivery, "-" for none
    // Just the number of threads, so two different selections of equal size compare as equal.
    std::size_t threads;
    account_manager_event event;
    bool animated;
    // Lets a test compare whole lists of events, which checks their number, order and animated
    // flag in one step.
    bool operator==(const Event&) const = default;
};

class Recorder : public CVTAccountManagerEventProtocol {
public:
    void account_manager_did_change(const std::shared_ptr<CVTAccount>& account,
                                    const std::shared_ptr<CVTFolder>& folder,
                                    const std::vector<std::shared_ptr<CVTThread>>& threads, account_manager_event event,
                                    bool animated) override {
        // Mail and path are copied as text at delivery, so later changes to the records do not
        // alter what was recorded. An empty string means that the object exists but has no mail or
        // path.
        events.push_back({account ? account->mail().value_or("") : "-", folder ? folder->path().value_or("") : "-",
                          threads.size(), event, animated});
    }
    std::vector<Event> events;
};

class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = std::make_shared<CVTAccountManager>();
        recorder = std::make_shared<Recorder>();
        // The manager does not keep its listeners alive; the fixture's own pointer does that for
        // the recorder.
        manager->add_listener(recorder);
        // The flag is read at each call, so a test can switch the cycle on halfway through.
        env.services->hooks<CVTAccountsHooks>().cycle_active = [this] { return cycle_active; };
        env.services->hooks<CVTAccountsHooks>().refresh_folder = [this](const std::shared_ptr<CVTFolder>& folder) {
            refreshed.push_back(folder->path().value_or(""));
        };
    }
    std::optional<std::string> last_email() { return UserDefaults::standard().string_for_key("last_email"); }

    // Declared first, so it exists before SetUp creates the manager and is destroyed after it.
    test::AccountsTestEnvironment env;
    std::shared_ptr<CVTAccountManager> manager;
    std::shared_ptr<Recorder> recorder;
    bool cycle_active = false;
    std::vector<std::string> refreshed;
};

using E = account_manager_event;

TEST_F(ManagerTest, SelectingAccountsGoesThroughTheirInbox) {
    auto ann = env.account("ann@vantor.test");
    auto bob = env.account("bob@vantor.test", account_state::enabled, 1);
    env.folder(ann, folder_type::inbox, "INBOX");
    env.folder(ann, folder_type::generic, "Work");

    // Nothing selected: two events, the account stays unset.
    manager->select_account(nullptr, true);
    // The folder event is not animated although true was passed; only the account event takes the
    // flag over.
    EXPECT_EQ(recorder->events, (std::vector<Event>{{"-", "-", 0, E::folder, false}, {"-", "-", 0, E::account, true}}));
    EXPECT_FALSE(manager->my_selected_account);

    // An account with an Inbox: one folder event, never animated, the Inbox refreshed while the cycle runs.
    recorder->events.clear();
    cycle_active = true;
    manager->select_account(env.main_record(ann), true);
    EXPECT_EQ(recorder->events, (std::vector<Event>{{"ann@vantor.test", "INBOX", 0, E::folder, false}}));
    EXPECT_EQ(refreshed, std::vector<std::string>{"INBOX"});
    EXPECT_EQ(last_email(), "ann@vantor.test");

    // The same account again, its folder selected: nothing.
    recorder->events.clear();
    // Removed so that a new write would show. It is still missing after the next call, so
    // selecting the same account again stores nothing.
    UserDefaults::standard().remove("last_email");
    manager->select_account(env.main_record(ann), false);
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_EQ(last_email(), std::nullopt);

    // An account without Inbox: the account event; the previous folder stays selected.
    manager->select_account(env.main_record(bob), true);
    // Bob's event still names INBOX, which is Ann's folder, because he has none of his own to
    // replace it.
    EXPECT_EQ(recorder->events, (std::vector<Event>{{"bob@vantor.test", "INBOX", 0, E::account, true}}));
    EXPECT_EQ(last_email(), "bob@vantor.test");

    // Clearing drops the account with the folder, so nothing is left half selected.
    recorder->events.clear();
    manager->select_account(nullptr, false);
    // The first event already shows no account, so account and folder are both cleared before the
    // listeners hear of either.
    EXPECT_EQ(recorder->events, (std::vector<Event>{{"-", "-", 0, E::folder, false}, {"-", "-", 0, E::account, false}}));
    EXPECT_FALSE(manager->my_selected_account);
    EXPECT_FALSE(manager->my_selected_folder);
}

// Eight calls lead to five events: the three that select what is already selected stay silent.
TEST_F(ManagerTest, FoldersThreadsAndResending) {
    auto ann = env.account("ann@vantor.test");
    auto work = env.folder(ann, folder_type::generic, "Work");
    // Returns the identifier rather than the object, since the main context reads its own copy of
    // the record later.
    auto thread = env.write([&](os::Transaction& t) { return t.create<CVTThread>()->object_id(); });
    auto folder = env.main_record<CVTFolder>(work);

    // No account was selected before, yet the event names Ann: choosing a folder also selects the
    // account it belongs to and stores her address.
    manager->select_folder(folder, true);
    manager->select_folder(folder, true);  // already selected: nothing, no refresh
    // A commit gives the main context a new copy of the folder: still the selected one.
    env.write([&](os::Transaction& t) {
        t.edit<CVTFolder>(work)->set_gmailThreadsTotal(3);
        return true;
    });
    // The pointer differs from the one selected earlier, so the comparison has to go by the
    // record's identity and not by its address in memory.
    manager->select_folder(env.main_record<CVTFolder>(work), true);
    auto threads = std::vector<std::shared_ptr<CVTThread>>{env.main_record<CVTThread>(thread)};
    manager->select_threads(threads, false);
    manager->select_threads(threads, true);  // equal list: nothing
    manager->select_threads({}, true);
    // Sends the current selection again without comparing it, which is why two equal events stand
    // next to each other below.
    manager->notify_selection(E::threads, true);
    // Clearing the folder keeps the account, so the last event pairs Ann with "-".
    manager->select_folder(nullptr, false);
    EXPECT_EQ(recorder->events, (std::vector<Event>{{"ann@vantor.test", "Work", 0, E::folder, true},
                                                    {"ann@vantor.test", "Work", 1, E::threads, false},
                                                    {"ann@vantor.test", "Work", 0, E::threads, true},
                                                    {"ann@vantor.test", "Work", 0, E::threads, true},
                                                    {"ann@vantor.test", "-", 0, E::folder, false}}));
    EXPECT_TRUE(refreshed.empty());  // the cycle is not running
    EXPECT_EQ(last_email(), "ann@vantor.test");
}

TEST_F(ManagerTest, ListenersAreHeldWeakly) {
    auto other = std::make_shared<Recorder>();
    manager->add_listener(other);
    manager->notify_selection(E::account, false);
    EXPECT_EQ(other->events.size(), 1u);
    manager->remove_listener(other);
    manager->notify_selection(E::account, false);
    EXPECT_EQ(other->events.size(), 1u);

    // The other listener was removed above, so a count of zero means that an expired entry is not
    // counted either.
    recorder.reset();  // gone without unregistering
    EXPECT_EQ(manager->multi_delegate.count(), 0u);
    // Has to pass over the expired listener; reaching the end without a crash is the check.
    manager->notify_selection(E::account, false);
}

TEST_F(ManagerTest, AccountListsLeaveOutAliasesAndOptionallyTheUnifiedAccount) {
    auto unified = env.account("All", account_state::enabled, -1, account_type::all);
    auto ann = env.account("ann@vantor.test", account_state::enabled, 0);
    env.account("bob@vantor.test", account_state::disabled, 1);
    env.alias(ann, "team@vantor.test");
    auto mails = [](const std::vector<std::shared_ptr<CVTAccount>>& list) {
        std::vector<std::string> out;
        // Dereferences the optional unchecked, so every account listed here needs a mail value;
        // the unified account has "All".
        for (auto& a : list) out.push_back(*a->mail());
        return out;
    };
    EXPECT_EQ(mails(manager->accounts(false)), (std::vector<std::string>{"All", "ann@vantor.test", "bob@vantor.test"}));
    EXPECT_EQ(mails(manager->accounts(true)), (std::vector<std::string>{"ann@vantor.test", "bob@vantor.test"}));
    EXPECT_EQ(mails(manager->enabled_accounts(true)), (std::vector<std::string>{"ann@vantor.test"}));

    // Addresses compare trimmed and without letter case; alias rows never answer.
    EXPECT_EQ(manager->account_with_mail(" ANN@vantor.test"), env.main_record(ann));
    EXPECT_EQ(manager->account_with_mail("All"), env.main_record(unified));
    EXPECT_EQ(manager->account_with_mail("team@vantor.test"), nullptr);

    // The list follows the store.
    env.account("cid@vantor.test", account_state::enabled, 2);
    // The new account reaches the list through the main queue, so the queue is run until it
    // appears, for at most five seconds. Checking once right after the write could come too early.
    ASSERT_TRUE(main_queue::spin_until([&] { return manager->accounts(true).size() == 3; }, std::chrono::seconds(5)));
}

}  // namespace
