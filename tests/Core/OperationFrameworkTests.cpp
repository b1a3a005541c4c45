/*
 * Runs small operations through the framework and checks what comes out: results, errors, cancel
 * flags, block order and log lines. The helper step builds a leaf with a set outcome, composite
 * groups leaves under a chain mode, and run puts the root on a queue and waits, so the checks that
 * follow read a finished tree. Results and errors climb from child to parent as each level
 * finishes. Typed operations go through the same path, with feeds and combines that keep their
 * types. The race test instead leaves an operation executing and lets two threads compete to end
 * it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <variant>

#include "Core/Operations/CVTBaseOperation.h"
#include "Core/Operations/CVTComposite.h"
#include "LogCapture.h"
#include "Platform/Foundation/MainQueue.h"
#include "ResultOf.h"

using namespace vantor;
using Ptr = CVTBaseOperation::Ptr;
using Mode = CVTBaseOperation::chain_mode;

namespace {

// A link that finishes with a set value or throws a set error, recording that its body ran.
class Step : public CVTBaseOperation {
public:
    // An empty optional means finishing without a result, which the chain modes treat differently
    // from any value.
    std::optional<std::any> value;
    std::optional<CVTError> fail;
    // Atomic because the body runs on a thread of the queue while the test reads it from its own.
    std::atomic<bool> ran{false};
    // The three ways out are tried in this order because a throw can carry only the error: with
    // both fields set, finish has to be called directly. An error alone is thrown, which tests
    // that the framework catches it and finishes the step.
    void execute() override {
        ran = true;
        if (fail && value) return finish(value, fail);  // a result together with an error
        if (fail) throw *fail;
        finish(value, std::nullopt);
    }
};
// Adds nothing but a type of its own, so that op_class has something to tell apart from Step.
// SubStep does the same for the check that a derived type is no match.
class OtherStep : public Step {};
class SubStep : public Step {};

class Composite : public CVTBaseOperation {
public:
    std::vector<Ptr> kids;
    Mode mode = Mode::op_none;
    // Read in op_class mode, which gives no result while this is empty.
    std::optional<std::type_index> cls;
    void execute() override { run_children(kids, mode, cls); }
};

// The value is stored as std::any under its exact type: step(1) holds an int and must be read as
// int. Texts are wrapped in std::string by the callers, since a bare literal would be stored as a
// const char pointer.
template <class T = Step>
std::shared_ptr<T> step(std::optional<std::any> value = std::nullopt, std::optional<CVTError> fail = std::nullopt) {
    auto op = std::make_shared<T>();
    op->value = std::move(value);
    op->fail = std::move(fail);
    return op;
}

// Has to be called before the steps run. Afterwards a failing step neither stops the ones behind
// it nor hands its error to the parent.
void all_flags_off(const std::vector<Ptr>& ops) {
    for (auto& op : ops) make_independent(*op);
}

// The true makes the call wait for the operation to finish. The end block may still be running
// then, so a test that needs it has to wait for it separately.
void run(const Ptr& op) {
    OperationQueue queue("test", 1);
    queue.add_operations({op}, true);
}

// The children are only stored here; they start when the composite itself executes, so a test can
// still change their flags after this call.
std::shared_ptr<Composite> composite(std::vector<Ptr> kids, Mode mode) {
    auto op = std::make_shared<Composite>();
    op->kids = std::move(kids);
    op->mode = mode;
    return op;
}

// The value must be present and hold an AnyList of ints; any_cast throws on any other type.
std::vector<int> ints(const std::optional<std::any>& value) {
    std::vector<int> out;
    for (auto& item : std::any_cast<AnyList>(*value)) out.push_back(std::any_cast<int>(item));
    return out;
}

class OperationFramework : public ::testing::Test {
protected:
    // A new capture for each test, since the test framework builds the fixture anew, so counts of
    // log lines start from zero.
    test::LogCapture log;
};

TEST_F(OperationFramework, EmptyChainCompletesSynchronouslyWithEmptyList) {
    OperationQueue queue("q", 1);
    bool called = false;
    CVTBaseOperation::chain(queue, {}, [&](const std::vector<Ptr>& ops) {
        called = true;
        EXPECT_TRUE(ops.empty());
    });
    // Checked without waiting: with no operations the callback has to run inside the call to
    // chain, and nothing may be left on the queue.
    EXPECT_TRUE(called);
    EXPECT_EQ(queue.operation_count(), 0u);
}

// Step a carries the result 1 beside its error, yet inner ends without a result, because the error
// wins over op_map. Steps b and c never run but still end cancelled and finished; otherwise
// whoever waits for the chain would wait forever.
TEST_F(OperationFramework, FirstFailureStopsChainAndReachesEveryAncestor) {
    auto a = step(1, CVTError(data_error::missing_account));
    auto b = step(2), c = step(3);
    auto inner = composite({a, b, c}, Mode::op_map);
    auto outer = composite({inner}, Mode::op_last);
    run(outer);

    EXPECT_TRUE(a->ran);
    EXPECT_FALSE(b->ran);
    EXPECT_FALSE(c->ran);
    EXPECT_TRUE(b->is_cancelled() && b->is_finished());
    EXPECT_TRUE(c->is_cancelled() && c->is_finished());
    EXPECT_FALSE(inner->result());
    ASSERT_TRUE(inner->error());
    EXPECT_TRUE(inner->error()->is(data_error::missing_account));
    EXPECT_TRUE(inner->propagated_error());
    ASSERT_TRUE(outer->error());
    EXPECT_TRUE(outer->error()->is(data_error::missing_account));
    EXPECT_TRUE(outer->propagated_error());
    EXPECT_TRUE(outer->is_finished());
    // Parent links are dropped at finish.
    EXPECT_FALSE(a->parent());
    EXPECT_TRUE(inner->children_ops().empty());
}

// The previous link is the first dependency only when it is one of this framework's operations: a plain
// operation before it, even a cancelled one, neither stops the link nor shows up among its previous links.
TEST_F(OperationFramework, OnlyFrameworkOperationsArePreviousLinks) {
    auto plain = BlockOperation::make([] {});
    // Cancelled on purpose: had a counted it as its previous link, the cancel would have stopped a
    // as well.
    plain->cancel();
    auto a = step(1), b = step(2);
    a->add_dependency(plain);
    b->add_dependency(a);
    EXPECT_FALSE(a->previous_op());
    EXPECT_EQ(b->previous_op(), a);
    EXPECT_EQ(b->previous_ops(), std::vector<Ptr>{a});

    OperationQueue queue("test", 1);
    queue.add_operations({plain, a, b}, true);
    EXPECT_TRUE(a->ran && b->ran);
    EXPECT_FALSE(a->is_cancelled());
}

// a fails, b gives 2 and c gives nothing, so op_map lists the one present result and the parent
// ends without an error.
TEST_F(OperationFramework, WithFlagsOffEveryChildRunsAndErrorsStayOnChildren) {
    auto a = step(std::nullopt, CVTError(gmail_error::no_query));
    auto b = step(2), c = step(std::nullopt);
    all_flags_off({a, b, c});
    auto parent = composite({a, b, c}, Mode::op_map);
    run(parent);
    EXPECT_TRUE(a->ran && b->ran && c->ran);
    EXPECT_FALSE(parent->error());
    EXPECT_EQ(ints(parent->result()), std::vector<int>{2});
}

TEST_F(OperationFramework, ChainModesBuildTheParentResult) {
    struct Case {
        const char* name;
        Mode mode;
        std::vector<std::optional<std::any>> results;
        // With list and single both empty, the parent is expected to have no result.
        std::optional<std::vector<int>> list;  // expected list result
        std::optional<int> single;             // expected single result
    };
    // In the first row the list {1, 2} is spliced in, the bare 3 is appended and the empty result
    // is skipped, giving 1, 2, 3. op_last looks at the last child alone, so {1, 2, empty} gives
    // nothing, while op_last_good walks back past the two empty ends to 7.
    std::vector<Case> cases = {
        {"reduce flattens one level", Mode::op_reduce, {AnyList{1, 2}, 3, std::nullopt}, std::vector<int>{1, 2, 3}, {}},
        {"map keeps present results", Mode::op_map, {1, std::nullopt, 3}, std::vector<int>{1, 3}, {}},
        {"last good searches backwards", Mode::op_last_good, {7, std::nullopt, std::nullopt}, {}, 7},
        {"last good without results", Mode::op_last_good, {std::nullopt, std::nullopt}, {}, {}},
        {"last takes the last child", Mode::op_last, {1, 2, std::nullopt}, {}, {}},
        {"first takes the first child", Mode::op_first, {4, 5}, {}, 4},
        {"none gives nothing", Mode::op_none, {1, 2}, {}, {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Ptr> kids;
        for (auto& r : c.results) kids.push_back(step(r));
        auto parent = composite(kids, c.mode);
        run(parent);
        EXPECT_FALSE(parent->error());
        if (c.list) {
            EXPECT_EQ(ints(parent->result()), *c.list);
        } else if (c.single) {
            ASSERT_TRUE(parent->result());
            EXPECT_EQ(std::any_cast<int>(*parent->result()), *c.single);
        } else {
            EXPECT_FALSE(parent->result());
        }
    }
}

// The first child of exactly the wanted class supplies both result and error, here 10 with
// missing_data; the 20 behind it is not looked at. The error arrives although the children were
// made independent, so this mode takes it from the matching child itself.
TEST_F(OperationFramework, ClassModeMatchesTheExactTypeOnly) {
    auto first = step<OtherStep>(10, CVTError(data_error::missing_data));
    auto second = step<OtherStep>(20);
    auto plain = step(30);
    all_flags_off({plain, first, second});
    auto parent = composite({plain, first, second}, Mode::op_class);
    parent->cls = std::type_index(typeid(OtherStep));
    run(parent);
    ASSERT_TRUE(parent->result());
    EXPECT_EQ(std::any_cast<int>(*parent->result()), 10);
    ASSERT_TRUE(parent->error());
    EXPECT_TRUE(parent->error()->is(data_error::missing_data));

    auto sub = step<SubStep>(5);
    auto parent2 = composite({sub}, Mode::op_class);
    // Asking for Step while the only child is a SubStep finds nothing: the type has to be the
    // same, and inheritance does not count.
    parent2->cls = std::type_index(typeid(Step));
    run(parent2);
    EXPECT_FALSE(parent2->result());

    auto parent3 = composite({step(1)}, Mode::op_class);
    run(parent3);
    EXPECT_FALSE(parent3->result());
    EXPECT_TRUE(log.contains(" 0 Composite op_class witohut a class"));
}

TEST_F(OperationFramework, EnsureExecutionRunsAfterFailureAndIgnoresCancel) {
    auto a = step(std::nullopt, CVTError(data_error::missing_thread));
    auto b = step(9);
    // Without this flag b would be cancelled when a fails, as in the chain test above.
    b->ensure_execution = true;
    auto parent = composite({a, b}, Mode::op_none);
    run(parent);
    EXPECT_TRUE(b->ran);
    EXPECT_EQ(test::result_of<int>(*b), 9);

    auto lone = step(1);
    lone->ensure_execution = true;
    lone->cancel();
    // The cancel came before the operation was ever queued and still left no mark on it.
    EXPECT_FALSE(lone->is_cancelled());
}

TEST_F(OperationFramework, InterruptChainOnResultStopsTheSearchAtTheFirstHit) {
    auto a = step(std::string("hit")), b = step(2), c = step(3);
    // The first result ends the chain as a failure would, but without an error. The later steps
    // end cancelled and empty, so the backward search of op_last_good passes them and reaches
    // "hit".
    a->interrupt_chain_on_result = true;
    auto parent = composite({a, b, c}, Mode::op_last_good);
    run(parent);
    EXPECT_FALSE(b->ran);
    EXPECT_FALSE(c->ran);
    EXPECT_TRUE(b->is_cancelled() && c->is_cancelled());
    EXPECT_EQ(test::result_of<std::string>(*parent), "hit");
}

TEST_F(OperationFramework, FinishingTwiceKeepsTheFirstOutcome) {
    auto op = std::make_shared<CVTBaseOperation>();  // stays executing until finished
    OperationQueue queue("q", 1);
    queue.add_operation(op);
    // finish is called from the test's thread, so the test first waits until the queue has really
    // started the operation.
    ASSERT_TRUE(main_queue::spin_until([&] { return op->is_executing(); }, std::chrono::seconds(5)));
    op->finish(1, CVTError(path_error::invalid_path));
    op->finish(2, std::nullopt);
    EXPECT_EQ(test::result_of<int>(*op), 1);
    EXPECT_TRUE(op->error()->is(path_error::invalid_path));
    EXPECT_EQ(log.count_starting_with("operation already finished  0 CVTBaseOperation"), 1);

    auto cancelled = std::make_shared<CVTBaseOperation>();
    // The queue has one slot, so this operation can start only because the first one has finished.
    queue.add_operation(cancelled);
    ASSERT_TRUE(main_queue::spin_until([&] { return cancelled->is_executing(); }, std::chrono::seconds(5)));
    cancelled->cancel();
    EXPECT_TRUE(cancelled->is_finished());
    cancelled->finish(3, std::nullopt);
    EXPECT_FALSE(cancelled->result());
    // Still one: a finish that comes after a cancel is dropped without a warning, since work that
    // was cancelled halfway may well end normally.
    EXPECT_EQ(log.count_starting_with("operation already finished"), 1);
}

TEST_F(OperationFramework, OwnErrorAfterPropagatedOneIsLoggedAndSentUp) {
    // The inner composite receives its child's error, then finishes with its own.
    class Finisher : public Composite {
    public:
        // Called once the children are done. Replacing it makes inner finish with an error of its
        // own when it already holds the one from its child.
        void complete_from_children(const std::vector<Ptr>&, Mode, std::optional<std::type_index>) override {
            finish(std::nullopt, CVTError(draft_error::missing_draft));
        }
    };
    auto child = step(std::nullopt, CVTError(data_error::missing_message));
    auto inner = std::make_shared<Finisher>();
    inner->kids = {child};
    auto outer = composite({inner}, Mode::op_none);
    run(outer);
    // inner keeps the error it received first, while outer is given the later one that inner
    // finished with.
    EXPECT_TRUE(inner->error()->is(data_error::missing_message));
    EXPECT_TRUE(outer->error()->is(draft_error::missing_draft));
    EXPECT_EQ(log.count_starting_with("op_error - 1 Finisher The operation couldn't be completed. (draft_error error 9.)"), 1);
}

TEST_F(OperationFramework, FirstFailedChildGivesTheCompositeItsError) {
    // Every step runs whatever failed before it; the error that stopped the work first is what the
    // composites report, at every level.
    auto a = step(std::nullopt, CVTError(data_error::missing_account));
    auto b = step(std::nullopt, CVTError(data_error::missing_message));
    auto inner = composite({a, b}, Mode::op_none);
    auto c = step(std::nullopt, CVTError(draft_error::missing_draft));
    auto outer = composite({inner, c}, Mode::op_none);
    // Only the two interrupt flags are cleared, not everything make_independent changes, so errors
    // still climb. inner takes missing_account from a, and b's error does not replace it; outer
    // then takes it from inner, and c's error comes too late.
    for (const auto& op : std::vector<Ptr>{a, b, inner, c}) {
        op->error_interrupt_chain = false;
        op->cancel_interrupt_chain = false;
    }
    run(outer);
    EXPECT_TRUE(a->ran && b->ran && c->ran);
    ASSERT_TRUE(inner->error());
    EXPECT_TRUE(inner->error()->is(data_error::missing_account));
    ASSERT_TRUE(outer->error());
    EXPECT_TRUE(outer->error()->is(data_error::missing_account));
}

TEST_F(OperationFramework, TypedStepGivenAnotherTypeFailsNamingItself) {
    // The untyped ways in: an execute block finishing through the base, and a composite taking a child's result.
    struct Case {
        const char* what;
        std::function<std::shared_ptr<CVTOperation<int>>()> make;
    };
    // Declares an int but takes the text of its last child, which only shows at run time because
    // the children are untyped.
    class LastOfChildren : public CVTOperation<int> {
    public:
        void execute() override { run_children({step(std::string("three"))}, Mode::op_last); }
    };
    for (const auto& c : {Case{"execute block",
                               [] {
                                   auto op = make_op<CVTOperation<int>>();
                                   // self is the untyped base pointer, so the compiler accepts a
                                   // text here and the check has to happen when the operation
                                   // finishes.
                                   op->execute_block = [](const Ptr& self) { self->finish_result(std::string("3")); };
                                   return op;
                               }},
                          Case{"composite", [] { return std::static_pointer_cast<CVTOperation<int>>(
                                                     make_op<LastOfChildren>()); }}}) {
        SCOPED_TRACE(c.what);
        auto op = c.make();
        run(op);
        EXPECT_TRUE(op->is_finished());
        // Both views must be empty: the wrong value may not stay readable through the untyped
        // result either.
        EXPECT_FALSE(op->typed_result());
        EXPECT_FALSE(op->result());
        ASSERT_TRUE(op->error());
        EXPECT_EQ(op->error()->domain(), "WrongResultType");
        EXPECT_NE(op->error()->text().find(op->type_name() + " declares a result of int but finished with"),
                  std::string::npos)
            << op->error()->text();
        EXPECT_GE(log.count_starting_with("wrong result type: " + op->type_name() + " declares"), 1);
    }
}

TEST_F(OperationFramework, ErrorLinesCarryTheLogPrefix) {
    auto top = step(std::nullopt, CVTError(data_error::invalid_email));
    run(top);
    // The number in the prefix is the depth in the tree: 0 for an operation without a parent, 1
    // for the child of a composite.
    EXPECT_TRUE(log.contains("op_error  0 Step Invalid Email"));
    EXPECT_EQ(log.count_starting_with("operation error  0 Step nil nil isCancelled false invalid_email"), 1);

    auto quiet = step(std::nullopt, CVTError(data_error::invalid_email));
    quiet->log_error = false;
    auto parent = composite({quiet}, Mode::op_none);
    run(parent);
    // Only lines of depth 1 are counted, so the line that top wrote at depth 0 does not disturb
    // the check.
    EXPECT_EQ(log.count_starting_with("op_error - 1 Step"), 0);
}

TEST_F(OperationFramework, DescriptionNeverPrintsTextResults) {
    auto op = step(std::string("ya29.secret-access-token"));
    run(op);
    auto text = op->description();
    EXPECT_EQ(text.find("ya29"), std::string::npos);
    // The text has 24 characters, and its length is all that the description gives away.
    EXPECT_NE(text.find("<text 24 chars>"), std::string::npos);
}

TEST_F(OperationFramework, InputBlockFailureFinishesCancelledWithTheError) {
    auto op = step(1);
    // The input block runs before the body. When it throws, the body is skipped, and the operation
    // ends cancelled with the thrown error kept.
    op->input_block = [](const Ptr&) { throw CVTError(operation_error::invalid_input); };
    run(op);
    EXPECT_FALSE(op->ran);
    EXPECT_TRUE(op->is_cancelled());
    EXPECT_TRUE(op->error()->is(operation_error::invalid_input));
}

TEST_F(OperationFramework, BlocksRunAroundTheFinishedState) {
    auto op = step(1);
    std::vector<std::string> seen;
    op->complete_block = [&](const Ptr& self) { seen.push_back(self->is_finished() ? "complete:finished" : "complete:open"); };
    // Lets the test wait for the end block itself, which runs after the finished state that run
    // would wait for.
    std::promise<void> ended;
    op->end_block = [&](const Ptr& self) {
        seen.push_back(self->is_finished() ? "end:finished" : "end:open");
        ended.set_value();
    };
    std::vector<std::string> keys;
    op->add_observer([&](Operation&, std::string_view key, bool prior) {
        // Readiness changes depend on how the queue handles the operation, so they are left out.
        // prior tells the announcement before a change from the one after it.
        if (key != "isReady") keys.push_back(std::string(prior ? "will " : "did ") + std::string(key));
    });
    // The queue lets go of the operation as soon as it is finished; the end block and the last announcement
    // follow on the operation's thread.
    OperationQueue queue("blocks", 1);
    queue.add_operation(op);
    ASSERT_EQ(ended.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // The complete block sees the operation still open, so it is the place for work that must
    // precede the finish; the end block sees it finished.
    EXPECT_EQ(seen, (std::vector<std::string>{"complete:open", "end:finished"}));
    // At the end the two changes are nested: finished is announced inside the change of executing,
    // so an observer told that executing is over finds the operation finished.
    EXPECT_EQ(keys, (std::vector<std::string>{"will isExecuting", "did isExecuting", "will isExecuting",
                                               "will isFinished", "did isFinished", "did isExecuting"}));
}

TEST_F(OperationFramework, DelayOperationFinishesEmpty) {
    auto delay = std::make_shared<CVTDelayOperation>();
    // The default is five seconds; the test shortens it before queueing.
    EXPECT_EQ(delay->seconds, 5);
    delay->seconds = 0.05;
    run(delay);
    EXPECT_TRUE(delay->is_finished());
    EXPECT_FALSE(delay->result());
    EXPECT_FALSE(delay->error());
}

TEST_F(OperationFramework, CancellingAFinishedOperationWarns) {
    auto op = step(1);
    run(op);
    // The late cancel only leaves a warning in the log.
    op->cancel();
    EXPECT_EQ(log.count_starting_with("cannot cancel op isFinished  0 Step"), 1);
}

}  // namespace

namespace {

// A cancel and the work's own finish arriving together must finish the operation once.
TEST(OperationFrameworkRaces, CancelAndFinishTogetherFinishOnce) {
    // Whether the two calls really overlap is up to the scheduler, so one round proves little;
    // many rounds give a lost race its chance to show.
    for (int round = 0; round < 300; ++round) {
        auto op = std::make_shared<CVTBaseOperation>();  // stays executing until finished
        std::atomic<int> ends{0}, finished_announcements{0};
        op->end_block = [&](const Ptr&) { ++ends; };
        // Counts the announcements made after the change. A second one would mean that both
        // threads had passed the check for being finished.
        op->add_observer([&](Operation&, std::string_view key, bool prior) {
            if (!prior && key == "isFinished") ++finished_announcements;
        });
        OperationQueue queue("q", 1);
        queue.add_operation(op);
        while (!op->is_executing()) std::this_thread::yield();
        // Both threads spin on this flag, so the time each needs to start does not decide which
        // call comes first.
        std::atomic<bool> go{false};
        std::thread finisher([&] {
            while (!go) std::this_thread::yield();
            op->finish(1, std::nullopt);
        });
        std::thread canceller([&] {
            while (!go) std::this_thread::yield();
            op->cancel();
        });
        go = true;
        finisher.join();
        canceller.join();
        // The joins only show that both calls have returned; the queue must also be done with the
        // operation before the counters are read.
        queue.wait_until_all_finished();
        ASSERT_EQ(ends.load(), 1) << "round " << round;
        ASSERT_EQ(finished_announcements.load(), 1) << "round " << round;
    }
}

// A step with a typed result, and one that takes typed inputs.
template <class T>
std::shared_ptr<CVTOperation<T>> giving(std::optional<T> value) {
    auto op = make_op<CVTOperation<T>>();
    // The value is copied into the block, which runs after this function has returned. An empty
    // value finishes the step with no result instead of an empty text or a zero.
    op->execute_block = [value](const Ptr& self) {
        if (value) return self->finish_result(*value);
        self->finish();
    };
    return op;
}
class Taking : public CVTBaseOperation {
public:
    std::optional<std::string> name;
    std::optional<std::variant<int, std::string>> either;
    std::string label = "given";
    std::optional<std::string> seen_name;
    std::optional<std::variant<int, std::string>> seen_either;
    std::string seen_label;
    // Copies the fields when the body starts, so the checks see what the feeds had delivered by
    // then.
    void execute() override {
        seen_name = name;
        seen_either = either;
        seen_label = label;
        finish();
    }
};

TEST_F(OperationFramework, FeedHandsTypedResultsToTheFieldsOfALaterStep) {
    // The first row gives every step a result and the second gives none, which shows how optional
    // and plain fields differ when a step comes up empty.
    struct Case {
        std::optional<std::string> name;
        std::optional<int> count;
        std::optional<std::string> label;
    } cases[] = {{"ann", 3, "fed"}, {std::nullopt, std::nullopt, std::nullopt}};
    for (const auto& c : cases) {
        auto named = giving(c.name);
        auto counted = giving(c.count);
        auto labelled = giving(c.label);
        auto taking = make_op<Taking>();
        taking->name = "stale";  // an optional field follows its step: empty when the step gave nothing
        feed(named, taking, &Taking::name);
        feed(counted, taking, &Taking::either);
        feed(labelled, taking, &Taking::label);
        // The feeding steps stand before taking because it reads its fields as soon as it runs.
        auto parent = composite({named, counted, labelled, taking}, Mode::op_none);
        run(parent);
        EXPECT_EQ(taking->seen_name, c.name);
        using Either = std::variant<int, std::string>;
        // An int result arrives as the int alternative of the variant: 3 becomes an Either holding
        // 3.
        EXPECT_EQ(taking->seen_either, c.count ? std::optional<Either>(*c.count) : std::nullopt);
        EXPECT_EQ(taking->seen_label, c.label.value_or("given"));  // a plain field keeps its value
    }
}

// A typed step that records that it ran; it fails with `fail` when set.
template <class T>
class Gives : public CVTOperation<T> {
public:
    std::optional<T> value;
    std::optional<CVTError> fail;
    std::atomic<bool> ran{false};
    void execute() override {
        ran = true;
        // Unlike Step, a set error drops the value: a step with 2 and an error finishes with the
        // error alone.
        if (fail) throw *fail;
        // The base depends on T, so the compiler finds its finish only through this.
        this->finish(value, std::nullopt);
    }
};
template <class T>
std::shared_ptr<Gives<T>> gives(std::optional<T> value, std::optional<CVTError> fail = std::nullopt) {
    auto op = make_op<Gives<T>>();
    op->value = std::move(value);
    op->fail = std::move(fail);
    return op;
}

// A typed step that records what each of its finishes handed its hook.
class Hears : public Gives<int> {
public:
    // One entry for each call of the hook, in order. The test reads the last one, so an attempt
    // that was turned down before it may have left its own.
    std::vector<std::pair<std::optional<int>, std::optional<CVTError>>> heard;

protected:
    // Gets the typed value and the error together. Both empty means that the step ended with
    // nothing, as after a cancel.
    void will_finish(const std::optional<int>& value, const std::optional<CVTError>& error) override {
        heard.emplace_back(value, error);
    }
};

TEST_F(OperationFramework, TypedStepHearsEveryWayItFinishes) {
    struct Case {
        const char* what;
        std::function<void(Hears&)> set_up;
        std::optional<int> value;
        // Only the domain is compared, so the exact text of the wrong-type error can change
        // freely.
        std::optional<std::string> error_domain;
    };
    const CVTError missing(data_error::missing_account);
    const Case cases[] = {
        {"result", [](Hears& op) { op.value = 4; }, 4, std::nullopt},
        {"thrown error", [&](Hears& op) { op.fail = missing; }, std::nullopt, missing.domain()},
        {"another type through the base",
         [](Hears& op) { op.execute_block = [](const Ptr& self) { self->finish_result(std::string("4")); }; },
         std::nullopt, "WrongResultType"},
        {"cancelled before it ran", [](Hears& op) { op.cancel(); }, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto op = make_op<Hears>();
        // Must come before run: one of the cases cancels the operation here, before the queue has
        // seen it, and the hook is still expected to be called.
        c.set_up(*op);
        run(op);
        ASSERT_FALSE(op->heard.empty());
        const auto& [value, error] = op->heard.back();
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(error ? std::optional(error->domain()) : std::nullopt, c.error_domain);
        EXPECT_EQ(op->typed_result(), c.value);
    }
}

// Three counts listed by the rules; what the composite's own error held when its failing child finished.
class Counts : public CVTOperation<std::vector<int>> {
public:
    std::vector<std::shared_ptr<Gives<int>>> kids;
    ChildrenRules rules;
    // listed_results gathers the results that are present, in the order of the steps, into the
    // vector that this class declares.
    void execute() override { run_steps(*this, rules, listed_results{}, kids); }
};

// The steps give 1, an error and 3. Stopping on failure keeps the third from running. With
// one_level(false) it runs, but the error leaves no result; the second true lets the list stand
// beside the error as {1, 3}, without a place for the failed step.
TEST_F(OperationFramework, ChildrenRulesDecideWhatRunsAndWhatTheCompositeFinishesWith) {
    struct Case {
        const char* name;
        ChildrenRules rules;
        bool last_runs;
        std::optional<std::vector<int>> result;
    } cases[] = {
        {"stop on failure", ChildrenRules::one_level(), false, std::nullopt},
        {"run all, no result beside the error", ChildrenRules::one_level(false), true, std::nullopt},
        {"run all, result beside the error", ChildrenRules::one_level(false, true), true, std::vector<int>{1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto first = gives<int>(1), failing = gives<int>(2, CVTError(data_error::missing_account)),
             last = gives<int>(3);
        auto counts = make_op<Counts>();
        counts->kids = {first, failing, last};
        counts->rules = c.rules;
        auto outer = composite({counts}, Mode::op_none);
        std::optional<CVTError> held_meanwhile, outer_held_meanwhile;
        // The complete block runs just before the child counts as finished, so this reads both
        // ancestors at the last moment before the error can climb.
        failing->complete_block = [&](const Ptr&) {
            held_meanwhile = counts->error();
            outer_held_meanwhile = outer->error();
        };
        run(outer);
        EXPECT_EQ(last->ran.load(), c.last_runs);
        // The error climbs one level at a time: the composite takes it when it finishes, its parent after that.
        EXPECT_FALSE(held_meanwhile);
        EXPECT_FALSE(outer_held_meanwhile);
        ASSERT_TRUE(counts->error());
        EXPECT_TRUE(counts->error()->is(data_error::missing_account));
        // counts finishes with the error as its own, so it is not marked as propagated; outer
        // merely received it from below and is.
        EXPECT_FALSE(counts->propagated_error());
        EXPECT_EQ(counts->typed_result(), c.result);
        ASSERT_TRUE(outer->error());
        EXPECT_TRUE(outer->error()->is(data_error::missing_account));
        EXPECT_TRUE(outer->propagated_error());
    }
}

TEST_F(OperationFramework, TypedStepsMeetInTheCombineAsTheirOwnTypes) {
    struct Summary {
        int count;
        std::string name;
    };
    class Summarise : public CVTOperation<Summary> {
    public:
        std::shared_ptr<Gives<int>> count = gives<int>(4);
        std::shared_ptr<Gives<std::string>> name = gives<std::string>(std::nullopt);
        // Finishes with 7, but Step declares no result type, so the combine sees an empty place
        // for it and the 7 is lost.
        std::shared_ptr<Step> untyped = step(7);
        void execute() override {
            run_steps(*this, ChildrenRules::one_level(),
                      [](std::optional<int> count, std::optional<std::string> name,
                         std::optional<no_step_result> untyped) -> std::optional<Summary> {
                          EXPECT_FALSE(untyped);
                          // The count of 4 comes through, and the name step gave nothing, so the
                          // summary reads 4 and "none". An empty step reaches the combine as an
                          // empty optional, and the fallback is chosen here.
                          return Summary{count.value_or(0), name.value_or("none")};
                      },
                      count, name, untyped);
        }
    };
    auto op = make_op<Summarise>();
    run(op);
    ASSERT_TRUE(op->typed_result());
    EXPECT_EQ(op->typed_result()->count, 4);
    EXPECT_EQ(op->typed_result()->name, "none");

    // A composite cancelled while its steps run finishes with nothing, whatever its steps gave.
    class Last : public CVTOperation<int> {
    public:
        std::shared_ptr<Gives<int>> value = gives<int>(5);
        void execute() override {
            // Cancels the parent from inside its own step, while the composite still waits for it.
            // The step's 5 arrives afterwards and must not become the result.
            value->complete_block = [this](const Ptr&) { cancel_with_finish(false); };
            run_steps(*this, ChildrenRules::one_level(), last_result{}, value);
        }
    };
    auto cancelled = make_op<Last>();
    run(cancelled);
    EXPECT_TRUE(cancelled->is_finished());
    EXPECT_TRUE(cancelled->is_cancelled());
    EXPECT_FALSE(cancelled->typed_result());
    EXPECT_FALSE(cancelled->error());

    // No steps: the combine gets an empty list at once.
    auto none = make_op<Counts>();
    run(none);
    // An empty list is a result: it compares equal to a present vector without items, which is not
    // the same as having no result.
    EXPECT_EQ(none->typed_result(), std::vector<int>{});
}

}  // namespace
