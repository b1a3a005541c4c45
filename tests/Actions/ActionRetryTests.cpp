// What an earlier run left behind and the retry rounds over it, in a real store: the reset at start fails what
// was left pending and offers it to the retry, a round picks what may still run and counts it, and nothing
// that can no longer run keeps its rows hidden.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "Actions/Vocabulary/CVTActionType.h"
#include "Actions/Retry/CVTGetActionToRetryDataOperation.h"
#include "Actions/Vocabulary/CVTActionType.h"
#include "Actions/Retry/CVTResetPendingActionDataOperation.h"
#include "Actions/Vocabulary/CVTActionType.h"
#include "LogCapture.h"
#include "Store/Enumerations/RecordEnumerations.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Model/CVTThreadSort.h"
#include "StoreTestEnvironment.h"

namespace vantor {
namespace {

using state = cvt_action_run_state;
std::int16_t raw(state s) { return static_cast<std::int16_t>(s); }

// One archive of one thread out of the inbox, its row hidden as the command hid it; in a group when
// `group_retry` is given.
struct Leftover {
    const char* name;
    state run_state;
    std::int16_t retry = 0;
    std::optional<std::int16_t> group_retry{};
    std::int16_t retryable = 1;
    std::int16_t no_run = 0;
};

struct Seen {
    std::int16_t run_state, retry, no_run;
    bool hidden;
    auto operator<=>(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "{state " << s.run_state << ", retry " << s.retry << ", no_run " << s.no_run << ", hidden " << s.hidden << "}";
}

class Leftovers {
public:
    explicit Leftovers(test::StoreTestEnvironment& env) : env_(env) {
        inbox_ = env.write([](os::Transaction& t) {
            auto folder = t.create<CVTFolder>();
            folder->set_account(t.create<CVTAccount>());
            folder->set_folderType(raw_value(folder_type::inbox));
            folder->set_gmailLabelId(std::string("INBOX"));
            return folder->object_id();
        });
    }

    // The record made for the case (a group's sub-action for a group) and its top.
    std::pair<os::ObjectID, os::ObjectID> add(const Leftover& c, std::optional<os::ObjectID> into_group = {}) {
        return env_.write([&](os::Transaction& t) {
            auto inbox = t.fetch_existing<CVTFolder>(inbox_);
            auto thread = t.create<CVTThread>();
            thread->set_account(inbox->account());
            thread->set_gmailThreadId("t" + std::to_string(thread->object_id().row));
            auto row = t.create<CVTThreadSort>();
            row->set_folder(inbox);
            row->set_thread(thread);
            row->set_action_removed(c.no_run == 1 ? 0 : 1);  // hidden while the action may run
            auto action = t.create<CVTAction>();
            action->set_action_type(std::string(raw_value(cvt_action_type::archive)));
            action->set_action_account(inbox->account());
            action->set_action_threads({thread});
            action->set_action_folders_remove({inbox});
            action->set_action_temp_remove_folder(1);
            action->set_action_is_retryable(c.retryable);
            action->set_action_run_state(raw(c.run_state));
            action->set_action_retry(c.retry);
            action->set_action_no_run(c.no_run);
            auto top = action;
            std::shared_ptr<CVTAction> group = into_group ? t.fetch_existing<CVTAction>(*into_group) : nullptr;
            if (!group && c.group_retry) {
                group = t.create<CVTAction>();
                group->set_action_type(std::string(raw_value(cvt_action_type::act_group)));
                group->set_action_group(1);
                group->set_action_account(inbox->account());
                group->set_action_is_retryable(1);
                group->set_action_run_state(raw(c.run_state == state::done ? state::failed : c.run_state));
                group->set_action_retry(*c.group_retry);
            }
            if (group) {
                action->set_parent_action(group);
                action->set_action_has_parent(1);
                top = group;
            }
            threads_[action->object_id().row] = thread->object_id();
            return std::pair{action->object_id(), top->object_id()};
        });
    }

    Seen seen(const os::ObjectID& id) {
        return env_.write([&](os::Transaction& t) {
            auto a = t.fetch_existing<CVTAction>(id);
            bool hidden = false;
            for (auto& row : t.fetch_existing<CVTThread>(threads_.at(id.row))->sort_threads()) hidden = row->action_removed() == 1;
            return Seen{a->action_run_state(), a->action_retry(), a->action_no_run(), hidden};
        });
    }
    Seen group(const os::ObjectID& id) {
        return env_.write([&](os::Transaction& t) {
            auto a = t.fetch_existing<CVTAction>(id);
            return Seen{a->action_run_state(), a->action_retry(), a->action_no_run(), false};
        });
    }

private:
    test::StoreTestEnvironment& env_;
    os::ObjectID inbox_;
    std::map<std::int64_t, os::ObjectID> threads_;
};

template <class Op>
std::shared_ptr<Op> run_once(std::shared_ptr<Op> op) {
    OperationQueue queue("retry test", 1);
    queue.add_operations({op}, true);
    EXPECT_FALSE(op->error()) << op->error()->text();
    return op;
}

TEST(ResetPendingActions, WhatWasLeftPendingFailsAndIsOfferedToTheRetryOrGivenUpWithItsRowsShown) {
    test::StoreTestEnvironment env;
    Leftovers store(env);
    const std::int16_t failed = raw(state::failed);
    const std::vector<std::pair<Leftover, Seen>> cases = {
        // Offered to the retry: failed, still to run, its row still hidden.
        {{"alone, running", state::running}, {failed, 0, 0, true}},
        {{"alone, written but not started", state::created}, {failed, 0, 0, true}},
        {{"alone, retried twice", state::retryng, 2}, {failed, 2, 0, true}},
        {{"in a group, running", state::running, 1, 1}, {failed, 1, 0, true}},
        // No rounds left: given up, its row shown again.
        {{"alone, five rounds spent", state::running, 5}, {failed, 5, 1, false}},
        {{"in a group of five rounds", state::retryng, 1, 5}, {failed, 1, 1, false}},
        {{.name = "not retryable", .run_state = state::running, .retryable = 0}, {failed, 0, 1, false}},
        // Closed before: untouched.
        {{.name = "done", .run_state = state::done, .no_run = 1}, {raw(state::done), 0, 1, false}},
        {{.name = "failed for good", .run_state = state::failed, .no_run = 1}, {failed, 0, 1, false}},
        {{"failed, waiting for its round", state::failed, 1, 1}, {failed, 1, 0, true}},
    };
    std::vector<os::ObjectID> ids;
    for (auto& [c, _] : cases) ids.push_back(store.add(c).first);
    run_once(make_op<CVTResetPendingActionDataOperation>());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto& [c, expected] = cases[i];
        EXPECT_EQ(store.seen(ids[i]), expected) << c.name;
    }
}

TEST(ResetPendingActions, OldestPendingActionsFailUpToTheLimit) {
    test::StoreTestEnvironment env;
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
    });
    auto reset = make_op<CVTResetPendingActionDataOperation>();
    reset->limit = 3;
    run_once(reset);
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
}

// Drafts: released from editing, purged when deleted and nothing waits for them, handed back for upload
// when never uploaded.
TEST(ResetPendingActions, DraftsAreReleasedPurgedOrHandedBackForUpload) {
    test::StoreTestEnvironment env;
    test::LogCapture log;
    struct Draft {
        const char* subject;
        std::int16_t editing, deleted, online;
        bool pending_action = false, has_zguid = true, send_archive = false;
    };
    const std::vector<Draft> drafts = {
        {"editing", 1, 0, 1},
        {"deleted", 0, 1, 1},
        {.subject = "deleted, an action waits", .editing = 0, .deleted = 1, .online = 1, .pending_action = true},
        {.subject = "never uploaded", .editing = 0, .deleted = 0, .online = 0, .send_archive = true},
        {.subject = "never uploaded, no identity", .editing = 0, .deleted = 0, .online = 0, .has_zguid = false},
    };
    std::string unsent_zguid;
    env.write([&](os::Transaction& t) {
        auto account = t.create<CVTAccount>();
        for (auto& d : drafts) {
            auto thread = t.create<CVTThread>();
            thread->set_account(account);
            auto draft = t.create<CVTLocalMessage>();
            draft->set_subject(std::string(d.subject));
            draft->set_account(account);
            draft->set_thread(thread);
            draft->set_local_draft(1);
            draft->set_local_editing_draft(d.editing);
            draft->set_local_deleted_draft(d.deleted);
            draft->set_draft_is_online(d.online);
            draft->set_sendAndArchive(d.send_archive ? 1 : 0);
            if (!d.has_zguid) draft->set_zguid(std::nullopt);
            if (std::string(d.subject) == "never uploaded") unsent_zguid = *draft->zguid();
            if (d.pending_action) {
                auto action = t.create<CVTAction>();
                action->set_action_type(std::string(raw_value(cvt_action_type::archive)));
                action->set_action_is_retryable(1);
                action->set_action_threads({thread});
            }
        }
    });
    auto reset = run_once(make_op<CVTResetPendingActionDataOperation>());
    auto left = env.write([](os::Transaction& t) {
        std::map<std::string, std::int16_t> out;  // subject -> still editing
        for (auto& d : t.fetch_all<CVTLocalMessage>(os::fetch_of<CVTLocalMessage>())) out[*d->subject()] = d->local_editing_draft();
        return out;
    });
    EXPECT_EQ(left, (std::map<std::string, std::int16_t>{{"editing", 0},
                                                         {"deleted, an action waits", 0},
                                                         {"never uploaded", 0},
                                                         {"never uploaded, no identity", 0}}));
    auto uploads = reset->typed_result();
    ASSERT_TRUE(uploads);
    ASSERT_EQ(uploads->size(), 1u);
    const auto& upload = *uploads->front();
    EXPECT_EQ(upload.draft_guid, unsent_zguid);
    EXPECT_EQ(std::tuple(upload.gmail_draft_id, upload.include_attachments, upload.delete_local, upload.send_archive, upload.end_editing),
              std::tuple(std::string(), std::int16_t{1}, std::int16_t{1}, std::int16_t{1}, std::int16_t{0}));
    EXPECT_EQ(log.count_starting_with("cannot resend local draft "), 1);
}

// A round picks failed top-level actions that still hold something able to run, counts the round on them and
// on what runs again, and gives up what has spent its rounds.
TEST(RetryRound, PicksWhatMayRunAgainAndCountsTheRoundOnWhatReruns) {
    test::StoreTestEnvironment env;
    Leftovers store(env);
    const std::int16_t failed = raw(state::failed), retrying = raw(state::retryng);
    // A group of a done action and a failed one: only the failed one runs again.
    auto [done_sub, mixed] = store.add({.name = "done", .run_state = state::done, .group_retry = 1, .no_run = 1});
    auto failed_sub = store.add({"failed", state::failed, 1}, mixed).first;
    // A group whose only failed action has had its five rounds: given up, the group is not picked.
    auto [spent_sub, spent] = store.add({"spent", state::failed, 5, 2});
    // A group whose action is not retryable.
    auto [fixed_sub, fixed] = store.add({.name = "not retryable", .run_state = state::failed, .group_retry = 0, .retryable = 0});
    // A group that has had its five rounds is not even looked at.
    auto [old_sub, old] = store.add({"group of five rounds", state::failed, 4, 5});
    // Alone: one that failed on Gmail gave up at once; one the reset failed waits for its round.
    auto lone_gave_up = store.add({.name = "alone, gave up", .run_state = state::failed, .no_run = 1}).first;
    auto lone_offered = store.add({"alone, offered by the reset", state::failed}).first;

    auto pick = run_once(make_op<CVTGetActionToRetryDataOperation>());
    auto shadows = pick->typed_result().value_or(std::vector<std::shared_ptr<CVTActionShadow>>{});
    std::set<os::ObjectID> picked;
    for (auto& shadow : shadows) picked.insert(shadow->action);
    EXPECT_EQ(picked, (std::set<os::ObjectID>{mixed, lone_offered}));

    EXPECT_EQ(store.group(mixed), (Seen{retrying, 2, 0, false}));
    EXPECT_EQ(store.seen(failed_sub), (Seen{retrying, 2, 0, true}));
    EXPECT_EQ(store.seen(done_sub), (Seen{raw(state::done), 0, 1, false}));
    EXPECT_EQ(store.seen(lone_offered), (Seen{retrying, 1, 0, true}));
    EXPECT_EQ(store.seen(lone_gave_up), (Seen{failed, 0, 1, false}));
    // Given up: never runs again, its row shown; its group has nothing left and is not looked at again.
    EXPECT_EQ(store.seen(spent_sub), (Seen{failed, 5, 1, false}));
    EXPECT_EQ(store.group(spent), (Seen{failed, 2, 1, false}));
    EXPECT_EQ(store.seen(fixed_sub), (Seen{failed, 0, 1, false}));
    EXPECT_EQ(store.group(fixed).no_run, 1);
    EXPECT_EQ(store.seen(old_sub), (Seen{failed, 4, 0, true}));  // left to the next start's reset

    // Picked again while the retry still runs: nothing more to pick.
    auto again = run_once(make_op<CVTGetActionToRetryDataOperation>());
    EXPECT_EQ(again->typed_result().value_or(shadows).size(), 0u);
}

}  // namespace
}  // namespace vantor
