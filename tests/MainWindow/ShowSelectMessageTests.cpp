// A clicked notification shows its message: the account, then the thread, become the selection.
#include <gtest/gtest.h>

#include <map>

#include "Accounts/Manager/CVTAccountManager.h"
#include "AccountsTestEnvironment.h"
#include "MainWindow/CVTShowSelectMessageOperation.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"

namespace vantor {
namespace {

using namespace std::chrono_literals;

// Runs the operation against a store with two accounts: an enabled one with an inbox and a label,
// and a disabled one with an inbox. The outcome is read from the shared account manager's
// selection.
class ShowSelectMessage : public ::testing::Test {
protected:
    // Must stay the first member: the initialisers below call it to create their records.
    test::AccountsTestEnvironment env;
    os::ObjectID ann = env.account("ann@vantor.test");
    os::ObjectID off = env.account("off@vantor.test", account_state::disabled);
    os::ObjectID ann_inbox = env.folder(ann, folder_type::inbox, "INBOX");
    os::ObjectID ann_label = env.folder(ann, folder_type::generic, "Label_1");
    os::ObjectID off_inbox = env.folder(off, folder_type::inbox, "INBOX");

    void SetUp() override {
        // The manager is reached through shared() and not built by the fixture, so a selection
        // left by another test is cleared here. The tests that expect no selected account depend
        // on it.
        auto manager = CVTAccountManager::shared();
        manager->my_selected_account = nullptr;
        manager->my_selected_folder = nullptr;
        manager->my_selected_threads.clear();
    }

    // A message of the account in the folder, in a thread of its own; its thread's identity.
    os::ObjectID message(const os::ObjectID& account, const os::ObjectID& folder, const std::string& zguid,
                         const std::string& gmail_id) {
        return env.write([&](os::Transaction& t) {
            auto thread = t.create<CVTThread>();
            thread->set_account(t.fetch_existing<CVTAccount>(account));
            auto m = t.create<CVTMessage>();
            m->set_zguid(zguid);
            m->set_gmailMessageId(gmail_id);
            m->set_account(t.fetch_existing<CVTAccount>(account));
            m->set_thread(thread);
            m->add_to_folders(t.fetch_existing<CVTFolder>(folder));
            // Only the identity leaves the transaction; the tests compare it with the ids from
            // selected_threads().
            return thread->object_id();
        });
    }

    // Looks the message up either by zguid or by Gmail id together with the account's mail. The
    // thread is selected after a delay, so callers have to spin the main loop before they check
    // the selection.
    void show(std::optional<std::string> zguid, std::optional<std::string> gmail_id = std::nullopt,
              std::optional<std::string> mail = std::nullopt) {
        auto op = make_op<CVTShowSelectMessageOperation>();
        op->zguid_message = std::move(zguid);
        op->gmail_message_id = std::move(gmail_id);
        op->gmail_message_mail = std::move(mail);
        // Kept far below the 300 ms that the tests wait when they expect no selection; a longer
        // delay here would let those checks pass too early.
        op->thread_delay = 20ms;
        env.run({op});
    }
    // True once this thread is the whole selection, false after 60 s. It returns at once when the
    // thread is already selected, so it proves a new selection only if the list was cleared
    // before.
    bool thread_selected(const os::ObjectID& thread) {
        return main_queue::spin_until([&] { return selected_threads() == std::vector<os::ObjectID>{thread}; }, 60s);
    }
    std::vector<os::ObjectID> selected_threads() {
        std::vector<os::ObjectID> out;
        for (auto& thread : CVTAccountManager::shared()->my_selected_threads) out.push_back(thread->object_id());
        return out;
    }
};

TEST_F(ShowSelectMessage, AnInboxMessageSelectsItsAccountThenItsThread) {
    auto thread = message(ann, ann_inbox, "Z-IN", "g1");
    show("Z-IN");
    EXPECT_TRUE(thread_selected(thread));
    auto manager = CVTAccountManager::shared();
    ASSERT_TRUE(manager->my_selected_account);
    // SetUp left no account selected, so this one can only come from show().
    EXPECT_EQ(manager->my_selected_account->object_id(), ann);

    // By Gmail id within the account of a mail.
    manager->my_selected_threads.clear();
    // With the list just emptied, the check below cannot pass on the selection made by the first
    // show().
    show(std::nullopt, "g1", "ann@vantor.test");
    EXPECT_TRUE(thread_selected(thread));

    // The mail as a notification or a link may carry it: spaces around, another case.
    manager->my_selected_threads.clear();
    show(std::nullopt, "g1", " Ann@Vantor.TEST\t");
    EXPECT_TRUE(thread_selected(thread));
}

// Counts the account manager's selection events by kind.
struct Listener : CVTAccountManagerEventProtocol {
    // Reading a kind that was never sent gives 0, so the tests can compare any kind without
    // looking for it first.
    std::map<account_manager_event, int> events;
    void account_manager_did_change(const std::shared_ptr<CVTAccount>&, const std::shared_ptr<CVTFolder>&,
                                    const std::vector<std::shared_ptr<CVTThread>>&, account_manager_event event,
                                    bool) override {
        ++events[event];
    }
};

TEST_F(ShowSelectMessage, ALabelOfTheAccountStaysShownAndAThreadAlreadySelectedIsNotSelectedAgain) {
    auto thread = message(ann, ann_inbox, "Z-IN", "g1");
    auto manager = CVTAccountManager::shared();
    manager->select_folder(env.main_record<CVTFolder>(ann_label), false);
    auto listener = std::make_shared<Listener>();
    // Added after the label is selected, so the counts hold only what show() causes.
    manager->add_listener(listener);

    show("Z-IN");
    EXPECT_TRUE(thread_selected(thread));
    // The message lies in the inbox, yet the selected folder is not switched to it.
    EXPECT_EQ(manager->my_selected_folder->object_id(), ann_label);
    EXPECT_EQ(listener->events[account_manager_event::threads], 1);

    // Shown again: the thread is already the selection, so no event goes out.
    show("Z-IN");
    // The predicate is never true, so this runs the main loop for the full 300 ms; a missing event
    // can only be shown by waiting past the 20 ms delay.
    main_queue::spin_until([] { return false; }, 300ms);  // longer than the delayed thread selection
    EXPECT_EQ(listener->events[account_manager_event::threads], 1);
    // Covers both calls of show(): neither the first selection nor the repeat touches the folder
    // or the account.
    EXPECT_EQ(listener->events[account_manager_event::folder] + listener->events[account_manager_event::account], 0);
    // The manager is shared with the other tests, so the listener must not stay registered.
    manager->remove_listener(listener);
}

// Four cases: a message outside the inbox, one of a disabled account, an unknown zguid, and an
// existing Gmail id with a mail that no account has.
TEST_F(ShowSelectMessage, ArchivedDisabledAndUnknownMessagesChangeNothing) {
    message(ann, ann_label, "Z-ARCHIVED", "g2");
    message(off, off_inbox, "Z-OFF", "g3");
    for (auto& [zguid, gmail_id, mail] : std::vector<std::tuple<std::optional<std::string>, std::optional<std::string>,
                                                              std::optional<std::string>>>{
             {"Z-ARCHIVED", std::nullopt, std::nullopt},
             {"Z-OFF", std::nullopt, std::nullopt},
             {"Z-NONE", std::nullopt, std::nullopt},
             {std::nullopt, "g2", "nobody@vantor.test"}}) {
        // The arguments are passed by value, so zguid and mail are still intact to name the
        // failing case below.
        show(zguid, gmail_id, mail);
        main_queue::spin_until([] { return false; }, 300ms);  // longer than the delayed thread selection
        // The account would be selected before the thread, so it is checked as well. Nothing is
        // reset between the cases: a selection made by one also fails those after it.
        EXPECT_FALSE(CVTAccountManager::shared()->my_selected_account) << zguid.value_or(mail.value_or(""));
        EXPECT_TRUE(selected_threads().empty());
    }
}

}  // namespace
}  // namespace vantor
