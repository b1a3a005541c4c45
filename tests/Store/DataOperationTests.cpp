/*
 * Runs data operations through a queue and checks how each one ends: with a result, with an error
 * or cancelled. Some operations override run, others carry a data_block, and both kinds receive a
 * transaction of the store. run_chain blocks until the chain has reported its end, so the tests
 * can read the outcome straight after it. A StoreTestEnvironment has to exist before an operation
 * runs, and the last test leaves it out to see the operation fail.
 */
#include <gtest/gtest.h>

#include <future>

#include "Core/Operations/CVTDataOperation.h"
#include "Store/Model/CVTAccount.h"
#include "StoreTestEnvironment.h"

namespace vantor::test {
namespace {

using namespace std::chrono_literals;
using Ptr = CVTBaseOperation::Ptr;

struct ListAccounts : CVTDataOperation<AnyList> {
    AnyList run(os::Transaction& t) override {
        AnyList out;
        for (auto& a : t.fetch_all<CVTAccount>(os::fetch_of<CVTAccount>())) out.emplace_back(*a->mail());
        return out;
    }
};

// Writes before it throws, so that counting the accounts afterwards tells a transaction that was
// undone from one that was kept.
struct NeedsAccount : CVTDataOperation<int> {
    int run(os::Transaction& t) override {
        t.create<CVTAccount>();  // rolled back with the failure
        throw CVTError(data_error::missing_account);
    }
};

// Stays inside its transaction until release becomes ready, which lets a test cancel it at a known
// point.
struct Blocking : CVTDataOperation<int> {
    std::shared_future<void> release;
    int run(os::Transaction&) override {
        release.wait();
        return 7;
    }
};

// The completion fills a promise and get waits for it, so the queue and the captured locals
// outlive the whole chain. The completion may come just once, as a second set_value would throw.
std::vector<Ptr> run_chain(const std::vector<Ptr>& ops) {
    OperationQueue queue("data", 1);
    std::promise<std::vector<Ptr>> done;
    CVTBaseOperation::chain(queue, ops, [&](const std::vector<Ptr>& all) { done.set_value(all); });
    return done.get_future().get();
}

TEST(DataOperation, ResultsErrorsAndChains) {
    StoreTestEnvironment env;
    auto list = make_op<ListAccounts>();
    auto failing = make_op<NeedsAccount>();
    auto after = make_op<ListAccounts>();
    // Has neither a run of its own nor a data_block, so running it ends in not_implemented.
    auto base = make_op<CVTDataOperation<int>>();
    run_chain({list, failing, after});
    run_chain({base});

    auto result = list->typed_result();
    ASSERT_TRUE(result) << "an empty list is a result";
    EXPECT_TRUE(result->empty());

    ASSERT_TRUE(failing->error());
    EXPECT_TRUE(failing->error()->is(data_error::missing_account));
    EXPECT_FALSE(failing->result());
    EXPECT_TRUE(after->is_cancelled()) << "the next link does not run";
    EXPECT_FALSE(after->result());
    EXPECT_EQ(env.write([](os::Transaction& t) { return t.count(os::fetch_of<CVTAccount>()); }), 0);

    ASSERT_TRUE(base->error());
    EXPECT_TRUE(base->error()->is(operation_error::not_implemented));
}

TEST(DataOperation, DataBlockAndStoreErrors) {
    StoreTestEnvironment env;
    auto op = make_op<CVTDataOperation<std::string>>();
    op->data_block = [](os::Transaction& t) {
        auto a = t.create<CVTAccount>();
        a->set_mail("x@example.com");
        return *a->mail();
    };
    auto bad = make_op<CVTDataOperation<int>>();
    // The model knows no such entity, so the store itself raises the error, which has to arrive on
    // the operation with its store domain kept.
    bad->data_block = [](os::Transaction& t) { return static_cast<int>(t.count(os::FetchRequest("NoSuchEntity"))); };
    run_chain({op});
    run_chain({bad});
    EXPECT_EQ(op->typed_result(), "x@example.com");
    ASSERT_TRUE(bad->error());
    EXPECT_TRUE(bad->error()->is_domain(error_domain::store));
}

TEST(DataOperation, CancelWhileTheTransactionRunsFinishesAtOnce) {
    StoreTestEnvironment env;
    std::promise<void> release;
    auto op = make_op<Blocking>();
    op->release = release.get_future().share();
    OperationQueue queue("data", 1);
    queue.add_operation(op);
    while (!op->is_executing()) std::this_thread::sleep_for(1ms);
    // The wait above matters: cancelling an operation that has not started would not test one
    // whose transaction is open.
    op->cancel();
    EXPECT_TRUE(op->is_finished());
    // run now returns 7, but the operation finished when it was cancelled, so this late value must
    // not show up as its result.
    release.set_value();
    env.write([](os::Transaction&) {});  // the transaction has run its course
    EXPECT_FALSE(op->result());
    EXPECT_FALSE(op->error());
}

// No StoreTestEnvironment is made here, so the operation finds no store to open a transaction on.
TEST(DataOperation, WithoutAStoreItFails) {
    auto op = make_op<ListAccounts>();
    run_chain({op});
    ASSERT_TRUE(op->error());
    EXPECT_TRUE(op->error()->is(data_error::missing_transaction));
}

}  // namespace
}  // namespace vantor::test
