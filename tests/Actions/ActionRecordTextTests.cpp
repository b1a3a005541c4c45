// The lines the actions window shows for stored actions, and the two deletions it offers, over a real store.
#include <gtest/gtest.h>

#include "Actions/Cleanup/CVTActionDeleteDataOperations.h"
#include "Actions/Utility/CVTActionRecordText.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "StoreTestEnvironment.h"

namespace vantor {
namespace {

// Turns stored action records into the strings name, subject and detail, and deletes records
// through operations run on a queue. The first test fills one record per table case in a write
// transaction, then reads it through the main context before asking for its text. The second
// counts the stored actions around each deletion. All helpers share the fixture's store, so the
// records of the table cases pile up in it, while each test starts with a fixture of its own.
class ActionRecordText : public ::testing::Test {
protected:
    test::StoreTestEnvironment env;

    std::shared_ptr<CVTAction> main_record(const os::ObjectID& id) {
        return env.store->main_context().fetch_existing<CVTAction>(id);
    }
    // Sub-actions are records too, so a group of two counts as three.
    std::int64_t stored_actions() {
        return env.store->main_context().count(os::fetch_of<CVTAction>());
    }
    std::optional<CVTError> run(const std::shared_ptr<CVTBaseOperation>& op) {
        OperationQueue queue("clean_action_queue", 1);
        queue.add_operations({op}, true);
        // Read as soon as add_operations returns, so the operation must have finished by then; an
        // empty result means success.
        return op->error();
    }
};

// The record, the message subject it concerns, and a folder of each kind.
struct Fixture {
    std::shared_ptr<CVTAccount> account;
    std::shared_ptr<CVTFolder> inbox, starred;
    // A null subject leaves the message without one, which lets a case show where the text looks
    // next. The account must already be set, so make has to run first.
    std::shared_ptr<CVTThread> thread_with(os::Transaction& t, const char* subject) {
        auto thread = t.create<CVTThread>();
        thread->set_account(account);
        auto message = t.create<CVTMessage>();
        message->set_account(account);
        message->set_thread(thread);
        if (subject) message->set_subject(subject);
        return thread;
    }
    // The folders get a type but no name, so "Inbox" and "Starred" in the expected lines can only
    // come from the type.
    void make(os::Transaction& t) {
        account = t.create<CVTAccount>();
        account->set_mail("text@vantor.test");
        inbox = t.create<CVTFolder>();
        inbox->set_account(account);
        inbox->set_folderType(raw_value(folder_type::inbox));
        starred = t.create<CVTFolder>();
        starred->set_account(account);
        starred->set_folderType(raw_value(folder_type::starred));
    }
};

TEST_F(ActionRecordText, EachLineIsBuiltFromItsRecord) {
    struct Case {
        const char* what;
        std::function<void(os::Transaction&, Fixture&, CVTAction&)> fill;
        // Only the start of the detail is fixed, because it ends in a date that changes from run
        // to run.
        std::string name, subject, detail_start;
    };
    std::vector<Case> cases = {
        {"a failed archive, retried twice, that removed the inbox",
         [](auto& t, Fixture& f, CVTAction& a) {
             a.set_action_type("action_archive");
             a.set_action_run_state(cvt_action_run_state::failed);
             a.set_action_error("Gmail said no");
             a.set_action_retry(2);
             a.set_action_is_retryable(1);
             // Shown the other way round: no_run 1 reads "Run: false", and a record that leaves it
             // unset reads "Run: true".
             a.set_action_no_run(1);
             a.add_to_action_folders_remove(f.inbox);
             a.add_to_action_threads(f.thread_with(t, "Quarterly report"));
         },
         "Archive - Error: Gmail said no", "Quarterly report",
         " Remove: Inbox, Retry: 2 State: failed, Retryable: true, Run: false, Date: "},
        {"a group of two archives",
         [](auto& t, Fixture&, CVTAction& a) {
             a.set_action_type("action_group");
             for (int i = 0; i < 2; ++i) {
                 // In a generic lambda the type of t is dependent, so the template keyword is
                 // needed for the call to parse.
                 auto sub = t.template create<CVTAction>();
                 sub->set_action_type("action_archive");
                 sub->set_action_has_parent(1);
                 // The lambda holds only a reference, while the parent link takes a shared
                 // pointer, so the record is fetched again by its id in the same transaction.
                 sub->set_parent_action(t.template fetch_existing<CVTAction>(a.object_id()));
             }
         },
         "Group Archive, Archive", "", " State: created, Retryable: false, Run: true, Date: "},
        {"a failure without error text",
         [](auto&, Fixture&, CVTAction& a) {
             a.set_action_type("action_trash");
             a.set_action_run_state(cvt_action_run_state::failed);
             // Empty text counts as no error text: the name stays "Trash" without an error part,
             // though the state still reads failed.
             a.set_action_error("");
         },
         "Trash", "", " State: failed,"},
        {"an unknown type and a state out of range",
         [](auto&, Fixture&, CVTAction& a) {
             a.set_action_type("action_bogus");
             // 9 names no run state, and the detail falls back to created, just as the unknown
             // type falls back to none.
             a.set_action_run_state(std::int16_t(9));
         },
         "none", "", " State: created,"},
        {"an undo over two threads, starred added, subject from its messages",
         [](auto& t, Fixture& f, CVTAction& a) {
             a.set_action_type("action_mark_as_starred");
             a.set_action_is_undo(1);
             a.set_action_is_redo(1);
             // Added folders open the detail without a leading space; with none added, the detail
             // starts with the space before its next part.
             a.add_to_action_folders_add(f.starred);
             // Neither message has a subject, so "Lunch" has to come from the message attached to
             // the action itself. Two threads also bring in "Threads: 2", a part the single thread
             // of the first case does not show.
             auto first = f.thread_with(t, nullptr), second = f.thread_with(t, nullptr);
             a.add_to_action_threads(first);
             a.add_to_action_threads(second);
             auto message = t.template create<CVTMessage>();
             message->set_subject("Lunch");
             a.add_to_action_messages(message);
         },
         "Mark as Starred (Undo) (Redo)", "Lunch, Type: Message", "Add: Starred, Threads: 2 State: created,"},
        {"a draft's send",
         [](auto& t, Fixture&, CVTAction& a) {
             a.set_action_type("action_send_draft");
             a.set_action_run_state(cvt_action_run_state::done);
             auto draft = t.template create<CVTLocalMessage>();
             draft->set_subject("Hello there");
             a.set_draft(draft);
         },
         "Send Draft", "Hello there, Type: Draft", " State: done,"},
    };
    for (auto& c : cases) {
        auto id = env.write([&](os::Transaction& t) {
            Fixture f;
            f.make(t);
            auto action = t.create<CVTAction>();
            c.fill(t, f, *action);
            return action->object_id();
        });
        auto text = CVTActionRecordText::of(*main_record(id));
        EXPECT_EQ(text.name, c.name) << c.what;
        EXPECT_EQ(text.subject, c.subject) << c.what;
        // substr stops at the end of a short detail, so a truncated line fails the comparison
        // instead of throwing.
        EXPECT_EQ(text.detail.substr(0, c.detail_start.size()), c.detail_start) << c.what << ": " << text.detail;
        // Every record has a creation date, written after the other parts.
        auto date_at = text.detail.find(" Date: ");
        ASSERT_NE(date_at, std::string::npos) << c.what;
        // The label " Date: " is seven characters long, so anything beyond that offset is the date
        // itself.
        EXPECT_GT(text.detail.size(), date_at + 7) << c.what;
    }
}

TEST_F(ActionRecordText, DeletingOneTakesItsSubActionsAndDeletingAllEmptiesTheQueue) {
    auto ids = env.write([](os::Transaction& t) {
        auto group = t.create<CVTAction>();
        group->set_action_type("action_group");
        for (int i = 0; i < 2; ++i) {
            auto sub = t.create<CVTAction>();
            sub->set_action_has_parent(1);
            sub->set_parent_action(group);
        }
        auto other = t.create<CVTAction>();
        other->set_action_type("action_archive");
        return std::pair{group->object_id(), other->object_id()};
    });
    // The group, its two sub-actions and the lone archive.
    ASSERT_EQ(stored_actions(), 4);

    auto group = main_record(ids.first);
    auto remove = std::make_shared<CVTDeleteActionsDataOperation>();
    remove->action = group;
    EXPECT_FALSE(run(remove));
    // Deleting the group alone takes three of the four records, which leaves the archive.
    EXPECT_EQ(stored_actions(), 1);
    EXPECT_TRUE(main_record(ids.second));

    // Already gone, or none given: nothing else is touched.
    for (auto record : {group, std::shared_ptr<CVTAction>()}) {
        auto again = std::make_shared<CVTDeleteActionsDataOperation>();
        again->action = record;
        auto error = run(again);
        ASSERT_TRUE(error);
        // A record deleted earlier and a null pointer end in the same error.
        EXPECT_TRUE(error->is(action_error::missing_action));
    }
    EXPECT_EQ(stored_actions(), 1);

    EXPECT_FALSE(run(std::make_shared<CVTCleanAllActionsDataOperation>()));
    EXPECT_EQ(stored_actions(), 0);
    // Cleaning an empty queue is no failure.
    EXPECT_FALSE(run(std::make_shared<CVTCleanAllActionsDataOperation>()));
}

}  // namespace
}  // namespace vantor
