// The clean-up of day-old folderless threads and top-level actions, and the deletion of one action, in a
// real store.
#include <gtest/gtest.h>

#include <set>

#include "Actions/Cleanup/CVTActionDeleteDataOperations.h"
#include "Actions/Cleanup/CVTCleanFolderlessMessagesActionDataOperation.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "StoreTestEnvironment.h"

namespace vantor {
namespace {

// Waits for the operation to finish before returning it, so the caller can read its error and the
// store at once.
template <class Op>
std::shared_ptr<Op> run_in_queue(std::shared_ptr<Op> op) {
    OperationQueue queue("clean-up test", 1);
    queue.add_operations({op}, true);
    return op;
}

// Of the five threads, the one of 23 hours is too young and the one of 48 hours sits in a folder.
// That leaves 25, 26 and 27 hours; the limit of 2 takes 25 and 26, and 27 stays for another run.
TEST(ActionCleanup, DayOldFolderlessThreadsGoWithTheirMessagesAndDayOldTopActionsWithTheirSubActions) {
    test::StoreTestEnvironment env;
    auto now = std::chrono::system_clock::now();
    struct Thread {
        const char* id;
        int hours;
        bool in_folder = false;
    };
    // With a limit of 2: the two most recently changed of the three old folderless threads go.
    const std::vector<Thread> threads = {
        {"23 hours", 23}, {"25 hours", 25}, {"26 hours", 26}, {"27 hours, next time", 27}, {"in a folder", 48, true}};
    env.write([&](os::Transaction& t) {
        auto account = t.create<CVTAccount>();
        auto folder = t.create<CVTFolder>();
        folder->set_account(account);
        for (auto& spec : threads) {
            auto thread = t.create<CVTThread>();
            // The same text names the thread, its message and its sender's address, so the final
            // list shows which of the three survived.
            thread->set_gmailThreadId(std::string(spec.id));
            thread->set_account(account);
            auto message = t.create<CVTMessage>();
            message->set_gmailMessageId(std::string(spec.id));
            message->set_account(account);
            message->set_thread(thread);
            // Each message gets an address row of its own, so a deleted message must take its
            // address along.
            auto from = t.create<CVTAddress>();
            from->set_mail(std::string(spec.id) + "@example.com");
            message->set_from(from);
            if (spec.in_folder) {
                thread->add_to_folders(folder);
                message->add_to_folders(folder);
            }
            // The date is written after the links are made, so it holds whatever the earlier
            // setters may have done to it.
            thread->set_updateDate(now - std::chrono::hours(spec.hours));
        }
        // Actions: an old group (its sub-actions go with it, whatever their state), a fresh one.
        for (int hours : {25, 1}) {
            // Both sub-actions are dated 48 hours back, but the age that counts is the group's.
            // The 25-hour group goes with its sub-action, while the 1-hour group keeps its old
            // one.
            auto group = t.create<CVTAction>();
            group->set_action_type("group " + std::to_string(hours));
            group->set_action_run_state(static_cast<std::int16_t>(cvt_action_run_state::failed));
            auto sub = t.create<CVTAction>();
            sub->set_action_type("sub " + std::to_string(hours));
            sub->set_parent_action(group);
            sub->set_action_has_parent(1);
            group->set_updateDate(now - std::chrono::hours(hours));
            sub->set_updateDate(now - std::chrono::hours(48));
        }
    });
    auto clean = make_op<CVTCleanFolderlessMessagesActionDataOperation>();
    clean->limit = 2;
    run_in_queue(clean);
    ASSERT_FALSE(clean->error()) << clean->error()->text();

    // The kind is put before the name, so one set can hold all four tables and a single comparison
    // finds both rows wrongly kept and rows wrongly deleted.
    auto left = env.write([](os::Transaction& t) {
        std::set<std::string> out;
        for (auto& r : t.fetch_all<CVTThread>(os::fetch_of<CVTThread>())) out.insert("thread " + r->gmailThreadId().value_or(""));
        for (auto& r : t.fetch_all<CVTMessage>(os::fetch_of<CVTMessage>())) out.insert("message " + r->gmailMessageId().value_or(""));
        for (auto& r : t.fetch_all<CVTAddress>(os::fetch_of<CVTAddress>())) out.insert("address " + r->mail().value_or(""));
        for (auto& r : t.fetch_all<CVTAction>(os::fetch_of<CVTAction>())) out.insert("action " + r->action_type().value_or(""));
        return out;
    });
    // Three threads remain with a message and an address each, plus the fresh group and its
    // sub-action: eleven entries.
    EXPECT_EQ(left, (std::set<std::string>{
                        "thread 23 hours", "message 23 hours", "address 23 hours@example.com",
                        "thread 27 hours, next time", "message 27 hours, next time", "address 27 hours, next time@example.com",
                        "thread in a folder", "message in a folder", "address in a folder@example.com",
                        "action group 1", "action sub 1"}));
}

// Deletes the same group twice: the first run must empty the table, the second must report that
// the action is gone.
TEST(ActionCleanup, DeletingOneGroupDeletesItsSubActionsAndAMissingOneFails) {
    test::StoreTestEnvironment env;
    // The group is returned out of the write because both operations below need it as their input.
    auto group = env.write([](os::Transaction& t) {
        auto g = t.create<CVTAction>();
        for (int i = 0; i < 2; ++i) {
            auto sub = t.create<CVTAction>();
            sub->set_parent_action(g);
            sub->set_action_has_parent(1);
        }
        return g;
    });
    auto remove = make_op<CVTDeleteActionsDataOperation>();
    remove->action = group;
    run_in_queue(remove);
    ASSERT_FALSE(remove->error()) << remove->error()->text();
    // The store held three actions, the group and two sub-actions. A count of 0 shows that the
    // sub-actions went too, although only the group was named.
    EXPECT_EQ(env.write([](os::Transaction& t) { return t.count(os::fetch_of<CVTAction>()); }), 0);

    auto again = make_op<CVTDeleteActionsDataOperation>();
    // The handle now points to a deleted row. The operation must answer missing_action and not
    // pass this off as a successful deletion.
    again->action = group;
    run_in_queue(again);
    EXPECT_EQ(again->error(), CVTError(action_error::missing_action));
}

}  // namespace
}  // namespace vantor
