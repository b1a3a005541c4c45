// The two bases every action operation is built from: where an action step finds its snapshot, and how the
// closing step writes the outcome on the action record and the groups above it.
#include <gtest/gtest.h>

#include <future>

#include "Actions/Run/CVTActionGenericCompleteDataOperation.h"
#include "Actions/Run/CVTActionGenericOperation.h"
#include "Actions/Run/CVTActionMultipleRunOperation.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAction.h"
#include "StoreTestEnvironment.h"

namespace vantor {
namespace {

// Keeps the snapshot it was handed.
class Probe : public CVTActionGenericOperation {
public:
    // Stays null until execute_action is reached, so a null value after a run shows that the base
    // ended the operation before handing over a snapshot.
    std::shared_ptr<CVTActionShadow> seen;
    void execute_action(const std::shared_ptr<CVTActionShadow>& shadow) override {
        seen = shadow;
        // The operation has to be finished by its own body; otherwise run_chain would wait out its
        // 30 seconds and fail.
        finish();
    }
};

// An action whose one step is a probe without a snapshot of its own.
class Enclosing : public CVTActionGenericOperation {
public:
    std::shared_ptr<Probe> inner = make_op<Probe>();
    // The inner probe gets neither a snapshot nor a feed, and the one passed in here is ignored,
    // so whatever the probe sees must have been looked up through the operation that runs it.
    void execute_action(const std::shared_ptr<CVTActionShadow>&) override { run_children({inner}, chain_mode::op_last); }
};

// A closing step whose own store work succeeds, so the outcome is that of the step before it.
class Quiet : public CVTActionGenericCompleteDataOperation {
public:
    // Overriding with an empty body is what makes this step succeed: the base's own
    // complete_action fails with cannot_execute_none, which would hide the outcome of the step
    // before.
    void complete_action(CVTAction&, os::Transaction&) override {}
};

// The body decides how the step ends: it must finish, cancel or throw, since nothing here finishes
// the operation after it.
CVTBaseOperation::Ptr step(std::function<void(const CVTBaseOperation::Ptr&)> body) {
    auto op = make_op<CVTBaseOperation>();
    op->execute_block = std::move(body);
    return op;
}

// A step that hands on an action snapshot, or nothing.
std::shared_ptr<CVTOperation<std::shared_ptr<CVTActionShadow>>> snapshot_step(std::shared_ptr<CVTActionShadow> shadow) {
    auto op = make_op<CVTOperation<std::shared_ptr<CVTActionShadow>>>();
    // A null snapshot takes the plain finish, so the step succeeds but leaves no result for the
    // next one to pick up. That is a different case from a step that failed.
    op->execute_block = [shadow](const CVTBaseOperation::Ptr& self) {
        if (shadow) return self->finish_result(std::any(shadow));
        self->finish();
    };
    return op;
}

// A step that hands on a list of action snapshots.
class ListStep : public CVTOperation<ActionShadowList> {
public:
    ActionShadowList list;
    void execute() override { finish_result(list); }
};

// Runs the operations in order on a queue of their own and blocks until the chain's completion is
// called. The ASSERT returns only from this helper, so after a timeout the calling test still goes
// on to its next lines.
void run_chain(const std::vector<CVTBaseOperation::Ptr>& ops) {
    OperationQueue queue("action tests", 1);
    std::promise<void> done;
    CVTBaseOperation::chain(queue, ops, [&](const auto&) { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

class ActionGenericOperationTest : public ::testing::Test {
protected:
    // What a test needs after the transaction has ended: the action's snapshot and the group's id,
    // with which the group is fetched again in a later transaction.
    struct Stored {
        std::shared_ptr<CVTActionShadow> shadow;
        os::ObjectID group;
    };

    // An action of an account inside a group action whose run state is group_state.
    Stored stored_action(std::int16_t retryable = 0, std::int16_t retry = 0,
                         cvt_action_run_state group_state = cvt_action_run_state::running) {
        // Both records are written in one transaction, and the snapshot is taken last, once the
        // parent, the retry values and the run state are set. The group's error is never set, so
        // it starts without one.
        return env_.write([&](os::Transaction& t) {
            auto account = t.create<CVTAccount>();
            account->set_mail("alice@vantor.test");
            auto group = t.create<CVTAction>();
            group->set_action_account(account);
            group->set_action_run_state(static_cast<std::int16_t>(group_state));
            auto action = t.create<CVTAction>();
            action->set_action_account(account);
            action->set_parent_action(group);
            action->set_action_is_retryable(retryable);
            action->set_action_retry(retry);
            action->set_action_run_state(static_cast<std::int16_t>(cvt_action_run_state::running));
            return Stored{std::make_shared<CVTActionShadow>(*action), group->object_id()};
        });
    }

    test::StoreTestEnvironment env_;
};

// Goes through the places a snapshot can come from, one at a time: set on the operation itself,
// fed by the step before, or held by the enclosing action. Each probe has only one source, so a
// hit can't come from another.
TEST_F(ActionGenericOperationTest, SnapshotIsFoundOnTheOperationAfterTheStepBeforeOrInTheEnclosingAction) {
    auto shadow = stored_action().shadow;

    auto own = make_op<Probe>();
    own->action_shadow = shadow;
    run_chain({own});
    EXPECT_EQ(own->seen, shadow);
    // The run also ties the snapshot back to the operation that carried it. The link is weak,
    // hence the lock before comparing.
    EXPECT_EQ(shadow->related_operation.lock(), own);

    auto after = make_op<Probe>();
    auto handing = snapshot_step(shadow);
    // The feed has to be in place before the chain starts, because the probe looks for its
    // snapshot as soon as it executes.
    feed(handing, after, &CVTActionGenericOperationProtocol::action_shadow);
    run_chain({handing, after});
    EXPECT_EQ(after->seen, shadow);

    auto enclosing = make_op<Enclosing>();
    enclosing->action_shadow = shadow;
    run_chain({enclosing});
    EXPECT_FALSE(enclosing->error());
    EXPECT_EQ(enclosing->inner->seen, shadow);

    // Nowhere to be found: alone, or after a step that handed on nothing.
    auto alone = make_op<Probe>();
    auto after_other = make_op<Probe>();
    run_chain({alone});
    auto empty_handed = snapshot_step(nullptr);
    feed(empty_handed, after_other, &CVTActionGenericOperationProtocol::action_shadow);
    run_chain({empty_handed, after_other});
    for (const auto& op : {alone, after_other}) {
        ASSERT_TRUE(op->error());
        EXPECT_TRUE(op->error()->is(action_error::missing_action));
        EXPECT_FALSE(op->seen);
    }
}

// Uses both bases directly, without a subclass to supply the work, and checks that each reports
// cannot_execute_none in its own way.
TEST_F(ActionGenericOperationTest, BasesWithoutWorkFailAndTheFailureIsWrittenOnTheAction) {
    auto shadow = stored_action().shadow;
    auto action = make_op<CVTActionGenericOperation>();
    action->action_shadow = shadow;
    auto closing = make_op<CVTActionGenericCompleteDataOperation>();
    closing->action_shadow = shadow;
    run_chain({action});
    // A chain of its own, so the failure found below is the closing step's and not one carried
    // over from the action before it.
    run_chain({closing});

    ASSERT_TRUE(action->error());
    EXPECT_TRUE(action->error()->is(action_error::cannot_execute_none));

    // The closing step reports its own failure in the action result, not as its error.
    ASSERT_FALSE(closing->error());
    auto result = closing->typed_result();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->success);
    ASSERT_TRUE(result->errors);
    ASSERT_EQ(result->errors->size(), 1u);
    EXPECT_TRUE(result->errors->front().is(action_error::cannot_execute_none));
    // The record was stored as running; the closing step must have moved it to failed and saved
    // the error's localized text, even though the operation itself ended without an error.
    env_.write([&](os::Transaction& t) {
        auto record = t.fetch_existing<CVTAction>(shadow->action);
        EXPECT_EQ(record->action_run_state(), static_cast<std::int16_t>(cvt_action_run_state::failed));
        EXPECT_EQ(record->action_error(), CVTError(action_error::cannot_execute_none).localized_description());
    });
}

TEST_F(ActionGenericOperationTest, ClosingStepWritesTheOutcomeOfTheStepBeforeOnTheActionAndItsGroup) {
    enum class before { failed, cancelled, succeeded };
    using state = cvt_action_run_state;
    // Each row gives the step's outcome and the stored retry values, then what the closing step
    // should write. Only a retryable failure with retry 0 keeps no_run at 0; the same failure with
    // retry 5 gets 1, as do cancelling and success. A cancelled action leaves its running group
    // alone, and a success does not lift a group that has already failed.
    struct Case {
        const char* name;
        before outcome;
        std::int16_t retryable, retry;
        state group_before;
        state expected, expected_group;
        std::int16_t expected_no_run;
        bool has_error_text;
    } cases[] = {
        {"retryable failure", before::failed, 1, 0, state::running, state::failed, state::failed, 0, true},
        {"failure, not retryable", before::failed, 0, 0, state::running, state::failed, state::failed, 1, true},
        {"failure, retries used up", before::failed, 1, 5, state::running, state::failed, state::failed, 1, true},
        {"cancelled", before::cancelled, 1, 0, state::running, state::canceled, state::running, 1, false},
        {"success", before::succeeded, 0, 0, state::running, state::done, state::done, 1, false},
        {"success in a failed group", before::succeeded, 0, 0, state::failed, state::done, state::failed, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stored = stored_action(c.retryable, c.retry, c.group_before);
        auto first = step([&](const CVTBaseOperation::Ptr& op) {
            // The failure is raised by throwing rather than by finishing with an error, so the row
            // also relies on the operation turning the exception into its error.
            if (c.outcome == before::failed) throw CVTError(data_error::missing_thread);
            if (c.outcome == before::cancelled) return op->cancel();
            op->finish();
        });
        auto quiet = make_op<Quiet>();
        quiet->action_shadow = stored.shadow;
        // The closing step has to run after a failed or cancelled step too, or the outcome in
        // those rows would never be written.
        quiet->ensure_execution = true;
        run_chain({first, quiet});

        ASSERT_FALSE(quiet->error());
        auto result = quiet->typed_result();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->success, c.outcome == before::succeeded);
        // A cancelled run is neither a success nor an error: success is false, yet the errors stay
        // empty.
        EXPECT_EQ(result->errors.has_value(), c.outcome == before::failed);
        env_.write([&](os::Transaction& t) {
            auto record = t.fetch_existing<CVTAction>(stored.shadow->action);
            auto group = t.fetch_existing<CVTAction>(stored.group);
            EXPECT_EQ(record->action_run_state(), static_cast<std::int16_t>(c.expected));
            EXPECT_EQ(record->action_no_run(), c.expected_no_run);
            EXPECT_EQ(record->action_error().has_value(), c.has_error_text);
            EXPECT_EQ(group->action_run_state(), static_cast<std::int16_t>(c.expected_group));
            // For a failure the group takes over the action's error text. For a success both are
            // empty, also in the failed group, which was stored without a text.
            if (c.outcome != before::cancelled) {
                EXPECT_EQ(group->action_error(), record->action_error());
            }
        });
    }
}

// The same two steps run in the same order both times; only the feed differs. This shows that
// following another step in a chain is not enough for the run to receive its list.
TEST_F(ActionGenericOperationTest, RunTakesItsActionsFedFromTheStepBefore) {
    for (bool fed : {true, false}) {
        SCOPED_TRACE(fed ? "fed" : "alone");
        auto group = env_.write([&](os::Transaction& t) {
            auto account = t.create<CVTAccount>();
            account->set_mail("alice@vantor.test");
            auto record = t.create<CVTAction>();
            record->set_action_account(account);
            record->set_action_run_state(static_cast<std::int16_t>(cvt_action_run_state::created));
            return std::make_shared<CVTActionShadow>(*record);
        });
        auto handing = make_op<ListStep>();
        handing->list = {group};
        auto run = make_op<CVTActionMultipleRunOperation>();
        if (fed) feed(handing, run, &CVTActionMultipleRunOperation::action_multiple_shadow);
        run_chain({handing, run});

        // Fed, the run marks its action running before it looks for the kind's operation; alone, it has none.
        EXPECT_EQ(run->error() && run->error()->is(action_error::missing_action), !fed);
        env_.write([&](os::Transaction& t) {
            // The alone run must leave the record as it was created, so a change from created to
            // running proves that the list arrived.
            auto state = fed ? cvt_action_run_state::running : cvt_action_run_state::created;
            EXPECT_EQ(t.fetch_existing<CVTAction>(group->action)->action_run_state(), static_cast<std::int16_t>(state));
        });
    }
}

}  // namespace
}  // namespace vantor
