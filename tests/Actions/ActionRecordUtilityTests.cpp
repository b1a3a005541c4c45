// The record operations the pipeline and undo share: the flattening of a run's snapshots and the builder of
// the record that takes an action back or does it again.
#include <gtest/gtest.h>

#include <set>

#include "Actions/Utility/CVTActionUtility.h"
#include "Actions/Vocabulary/CVTActionType.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "StoreTestEnvironment.h"

namespace vantor {
namespace {

using enum cvt_action_type;
using Names = std::set<std::string>;

// Builds a small mailbox and action records, hands them to the undo and redo builder or to the
// flattener, and checks the folders, links, flags and order that come back. Each test does its
// work and its checks inside one write block, so objects can be compared by pointer there. The
// mailbox has to be made first, because records look up their folders in it by name. Folder lists
// are compared as sets of names, so their order does not matter, and a folder without a name
// counts as an empty string.
Names names(const std::vector<std::shared_ptr<CVTFolder>>& folders) {
    Names out;
    for (const auto& f : folders) out.insert(f->name().value_or(""));
    return out;
}

class ActionRecordUtility : public ::testing::Test {
protected:
    // An account with the system folders and a user label, one thread of one message.
    struct Mailbox {
        std::shared_ptr<CVTAccount> account;
        // Keyed by the same string that serves as folder name and label id, which is also what the
        // test tables use.
        std::map<std::string, std::shared_ptr<CVTFolder>> folders;
        std::shared_ptr<CVTThread> thread;
        std::shared_ptr<CVTMessage> message;
    };
    // The objects belong to the transaction passed in, so the mailbox is meant to be used inside
    // the same write block.
    static Mailbox mailbox(os::Transaction& t) {
        Mailbox box;
        box.account = t.create<CVTAccount>();
        box.account->set_mail("undo@vantor.test");
        std::pair<const char*, folder_type> kinds[] = {{"INBOX", folder_type::inbox},   {"UNREAD", folder_type::unread},
                                                       {"STARRED", folder_type::starred}, {"SPAM", folder_type::spam},
                                                       {"TRASH", folder_type::trash},   {"Work", folder_type::generic}};
        for (auto [name, type] : kinds) {
            auto folder = t.create<CVTFolder>();
            folder->set_name(std::string(name));
            folder->set_gmailLabelId(std::string(name));
            folder->set_folderType(raw_value(type));
            folder->set_account(box.account);
            box.folders[name] = folder;
        }
        box.thread = t.create<CVTThread>();
        box.thread->set_account(box.account);
        box.thread->set_gmailThreadId(std::string("t1"));
        box.message = t.create<CVTMessage>();
        box.message->set_account(box.account);
        box.message->set_thread(box.thread);
        box.message->set_gmailMessageId(std::string("m1"));
        return box;
    }
    // Makes a plain record: group flags, parent links and no_run are left to the caller. Undoable
    // and redoable are set on each one, so a refusal in the tests cannot come from those marks.
    static std::shared_ptr<CVTAction> record(os::Transaction& t, const Mailbox& box, cvt_action_type kind,
                                             const std::string& current, Names add, Names remove, bool messages = false) {
        auto action = t.create<CVTAction>();
        action->set_action_type(std::string(raw_value(kind)));
        action->set_action_account(box.account);
        // at() throws for a name the mailbox lacks, so a typing error in a table stops the test
        // instead of passing on a null folder.
        action->set_action_current_folder(box.folders.at(current));
        // A record gets either the message or the thread, never both, so a test can tell whether
        // the builder kept the kind of item.
        if (messages) {
            action->set_action_messages({box.message});
        } else {
            action->set_action_threads({box.thread});
        }
        for (const auto& n : add) action->add_to_action_folders_add(box.folders.at(n));
        for (const auto& n : remove) action->add_to_action_folders_remove(box.folders.at(n));
        action->set_action_is_undoable(1);
        action->set_action_is_redoable(1);
        return action;
    }

    test::StoreTestEnvironment env_;
};

// An undo swaps the two folder sets and a redo keeps them. For example, a modify_label that added
// Work and removed INBOX is undone by one that adds INBOX and removes Work. The kind stays the
// same in both directions, with the undo of a trash as the exception.
TEST_F(ActionRecordUtility, UndoBuildsTheInverseChangeAndRedoTheSameChangeLinkedToTheAction) {
    struct Case {
        cvt_action_type kind;
        bool undo;
        // A trash record lists no folders, so there is nothing to swap; this folder is what tells
        // its undo where the thread goes back to.
        const char* current;
        Names add, remove;                 // the action's
        cvt_action_type built;             // the new record's kind
        Names built_add, built_remove;     // the new record's
    } cases[] = {
        {archive, true, "INBOX", {}, {"INBOX"}, archive, {"INBOX"}, {}},
        {mark_as_read, true, "INBOX", {}, {"UNREAD"}, mark_as_read, {"UNREAD"}, {}},
        {mark_as_unstarred, true, "INBOX", {}, {"STARRED"}, mark_as_unstarred, {"STARRED"}, {}},
        {mark_as_unspam, true, "SPAM", {}, {"SPAM"}, mark_as_unspam, {"SPAM"}, {}},
        {mark_as_unread, true, "INBOX", {"UNREAD"}, {}, mark_as_unread, {}, {"UNREAD"}},
        {mark_as_starred, true, "INBOX", {"STARRED"}, {}, mark_as_starred, {}, {"STARRED"}},
        {mark_as_spam, true, "INBOX", {"SPAM"}, {}, mark_as_spam, {}, {"SPAM"}},
        {modify_label, true, "INBOX", {"Work"}, {"INBOX"}, modify_label, {"INBOX"}, {"Work"}},
        {move_to_inbox, true, "SPAM", {"INBOX"}, {"SPAM"}, move_to_inbox, {"SPAM"}, {"INBOX"}},
        // A trash is undone as a label change: back into the folder it was trashed from, out of the trash.
        {trash, true, "Work", {}, {}, modify_label, {"Work"}, {"TRASH"}},
        {archive, false, "INBOX", {}, {"INBOX"}, archive, {}, {"INBOX"}},
        {move_to, false, "INBOX", {"Work"}, {"INBOX"}, move_to, {"Work"}, {"INBOX"}},
        {trash, false, "INBOX", {}, {}, trash, {}, {}},
    };
    env_.write([&](os::Transaction& t) {
        auto box = mailbox(t);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(raw_value(c.kind)) + (c.undo ? " undo" : " redo"));
            // The mailbox is shared by the cases, but each gets a fresh record, so the links
            // checked at the end are not left over from an earlier case.
            auto action = record(t, box, c.kind, c.current, c.add, c.remove);
            auto built = CVTActionUtility::undo_redo_action(action, nullptr, c.undo, t);
            // A failed ASSERT returns from this lambda, so the cases after it would not run; the
            // EXPECT checks let the loop go on.
            ASSERT_TRUE(built);
            EXPECT_EQ(built->action_type(), std::string(raw_value(c.built)));
            EXPECT_EQ(names(built->action_folders_add()), c.built_add);
            EXPECT_EQ(names(built->action_folders_remove()), c.built_remove);
            EXPECT_EQ(built->action_account(), box.account);
            // Copied as it was, not swapped along with the folder sets.
            EXPECT_EQ(built->action_current_folder(), box.folders.at(c.current));
            ASSERT_EQ(built->action_threads_count(), 1u);
            EXPECT_EQ(built->action_threads().front(), box.thread);
            EXPECT_EQ(built->action_has_parent(), 0);
            EXPECT_EQ(built->action_is_undo(), c.undo ? 1 : 0);
            EXPECT_EQ(built->action_is_redo(), c.undo ? 0 : 1);
            EXPECT_EQ(built->action_is_retryable(), 1);  // retried like the command it answers
            // The link must hold both ways: the new record names the action it answers, and that
            // action names the new record. Undo and redo use separate fields for this.
            EXPECT_EQ(c.undo ? built->original_undo_action() : built->original_redo_action(), action);
            EXPECT_EQ(c.undo ? action->undo_action() : action->redo_action(), built);
        }
    });
}

TEST_F(ActionRecordUtility, KindsWithoutInverseAndRecordsWithoutTypeOrSubActionsAreRefused) {
    env_.write([&](os::Transaction& t) {
        auto box = mailbox(t);
        // Only undo is tried here. move_to is refused in this direction, although the table above
        // shows that it can be done again.
        for (auto kind : {delete_, move_to, open_message, snooze, send_draft}) {
            SCOPED_TRACE(raw_value(kind));
            auto action = record(t, box, kind, "INBOX", {}, {});
            try {
                CVTActionUtility::undo_redo_action(action, nullptr, true, t);
                // Reached only when the call did not throw, that is, when a record was built after
                // all.
                ADD_FAILURE() << "built an undo";
            } catch (const CVTError& e) {
                EXPECT_EQ(e, CVTError(action_error::missing_undo_action));
            }
        }
        auto untyped = record(t, box, archive, "INBOX", {}, {"INBOX"});
        // The capital letter keeps this from matching a raw value, so the record counts as having
        // no type. The rest of it is a valid archive, which leaves the type as the only reason for
        // the refusal.
        untyped->set_action_type(std::string("action_Archive"));
        auto empty_group = record(t, box, act_group, "INBOX", {}, {});
        // Marked as a group but given no sub-actions, so there is nothing to invert or repeat.
        empty_group->set_action_group(1);
        std::pair<std::shared_ptr<CVTAction>, action_error> refused[] = {{untyped, action_error::missing_action_type},
                                                                        {empty_group, action_error::missing_sub_actions}};
        for (const auto& [action, error] : refused) {
            // Unlike the kinds above, these two are refused for undo and redo alike.
            for (bool undo : {true, false}) {
                try {
                    CVTActionUtility::undo_redo_action(action, nullptr, undo, t);
                    ADD_FAILURE() << "built a record";
                } catch (const CVTError& e) {
                    EXPECT_EQ(e, CVTError(error));
                }
            }
        }
    });
}

TEST_F(ActionRecordUtility, AGroupIsUndoneAsAGroupOfInversesAndMessagesStayTheItems) {
    env_.write([&](os::Transaction& t) {
        auto box = mailbox(t);
        // The tree has three levels: an account group holds a group, which holds the mark-as-read
        // and the archive. Only those two leaves change folders.
        auto top = record(t, box, act_account_group, "INBOX", {}, {});
        top->set_action_group(1);
        top->set_action_account_group(1);
        // Set so that a later check can show the builder clearing it.
        top->set_action_no_run(1);
        auto group = record(t, box, act_group, "INBOX", {}, {});
        group->set_action_group(1);
        // Only the parent link is set on the originals, not has_parent. The 1 expected on the new
        // sub-records must therefore come from the builder, not from copying.
        group->set_parent_action(top);
        auto read = record(t, box, mark_as_read, "INBOX", {}, {"UNREAD"}, true);
        auto archived = record(t, box, archive, "INBOX", {}, {"INBOX"}, true);
        read->set_parent_action(group);
        archived->set_parent_action(group);

        // Named after the archive, not the groups or the mark-as-read that carry it.
        EXPECT_EQ(CVTActionUtility::command_type(*top), archive);
        auto built = CVTActionUtility::undo_redo_action(top, nullptr, true, t);
        // The built tree answers like the original, so an undo is named after the same command.
        EXPECT_EQ(CVTActionUtility::command_type(*built), archive);
        // Building the undo changes the original too: its no_run mark is reset.
        EXPECT_EQ(top->action_no_run(), 0);
        EXPECT_EQ(built->action_type(), std::string(raw_value(act_account_group)));
        EXPECT_EQ(built->action_group(), 1);
        EXPECT_EQ(built->action_account_group(), 1);
        EXPECT_EQ(built->original_undo_action(), top);
        ASSERT_EQ(built->sub_actions_count(), 1u);
        auto inner = built->sub_actions().front();
        EXPECT_EQ(inner->action_type(), std::string(raw_value(act_group)));
        // The account mark stays on the top level; the inner group must not inherit it.
        EXPECT_EQ(inner->action_account_group(), 0);
        EXPECT_EQ(inner->action_has_parent(), 1);
        // Each level is linked to its own counterpart, not just the top one to the top one.
        EXPECT_EQ(inner->original_undo_action(), group);
        // Keyed by type, so the check does not depend on the order in which the sub-actions come
        // back.
        std::map<std::string, Names> added;
        for (const auto& sub : inner->sub_actions()) {
            EXPECT_EQ(sub->action_has_parent(), 1);
            EXPECT_EQ(sub->action_is_undo(), 1);
            EXPECT_EQ(sub->action_is_retryable(), 1);
            // The originals acted on one message, so the inverse must not widen to its whole
            // thread.
            EXPECT_EQ(sub->action_threads_count(), 0u);
            ASSERT_EQ(sub->action_messages_count(), 1u);
            EXPECT_EQ(sub->action_messages().front(), box.message);
            added[sub->action_type().value_or("")] = names(sub->action_folders_add());
        }
        // Each leaf gives back what it took away: the mark-as-read removed UNREAD and the archive
        // removed INBOX.
        EXPECT_EQ(added, (std::map<std::string, Names>{{"action_mark_as_read", {"UNREAD"}}, {"action_archive", {"INBOX"}}}));
    });
}

// Snapshots of records made in one instant keep the order they were made in: the run must not archive before
// the mark-as-read made before it.
TEST_F(ActionRecordUtility, FlatteningDropsWhatMayNotRunAndSortsStablyByCreation) {
    env_.write([&](os::Transaction& t) {
        auto box = mailbox(t);
        auto group = record(t, box, act_group, "INBOX", {}, {});
        group->set_action_group(1);
        std::vector<std::shared_ptr<CVTAction>> subs;
        for (auto kind : {mark_as_read, archive, mark_as_starred}) {
            subs.push_back(record(t, box, kind, "INBOX", {}, {}));
            subs.back()->set_parent_action(group);
        }
        // May not run, and is dated earliest further down, so its absence from the result shows
        // that it was dropped, not sorted elsewhere.
        auto done = record(t, box, archive, "INBOX", {}, {});
        done->set_action_no_run(1);
        auto lone = record(t, box, trash, "INBOX", {}, {});
        // Made last and handed over last, so only the date put on its snapshot can bring it to the
        // front.
        auto early = record(t, box, mark_as_spam, "INBOX", {}, {});

        // Dates are changed on these snapshots, not on the stored records.
        auto shadow = [](const std::shared_ptr<CVTAction>& a) { return std::make_shared<CVTActionShadow>(*a); };
        auto group_shadow = shadow(group);
        // The store hands a group's sub-actions over as a set: put them out of order, all made in one instant.
        std::reverse(group_shadow->actions_sub_shadow.begin(), group_shadow->actions_sub_shadow.end());
        auto instant = std::chrono::system_clock::now();
        // The list is now mark_as_starred, archive, mark_as_read with equal dates. Neither dates
        // nor list order give the order of making, so flatten has to restore it from something
        // else in the snapshots.
        for (auto& s : group_shadow->actions_sub_shadow) s->act_create_date = instant;
        auto lone_shadow = shadow(lone), done_shadow = shadow(done), early_shadow = shadow(early);
        // The same instant as the group's sub-actions, so the tie is settled by place in the
        // input, where this one comes before the group.
        lone_shadow->act_create_date = instant;
        done_shadow->act_create_date = instant - std::chrono::seconds(5);
        early_shadow->act_create_date = instant - std::chrono::seconds(1);

        auto flat = CVTActionUtility::flatten({lone_shadow, done_shadow, group_shadow, early_shadow});
        std::vector<std::string> order;
        for (const auto& s : flat) order.push_back(s->act_type);
        // The spam record is one second older and comes first, the trash follows, then the three
        // sub-actions in the order they were made. The group itself does not appear, only what it
        // holds.
        EXPECT_EQ(order, (std::vector<std::string>{"action_mark_as_spam", "action_trash", "action_mark_as_read",
                                                   "action_archive", "action_mark_as_starred"}));
        // Marking the group is enough: its sub-actions carry no such mark, yet none of them is
        // returned.
        group_shadow->act_no_run = 1;
        EXPECT_TRUE(CVTActionUtility::flatten({group_shadow}).empty());
    });
}

}  // namespace
}  // namespace vantor
