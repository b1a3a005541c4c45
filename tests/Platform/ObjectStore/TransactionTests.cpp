/*
 * Checks the promises of a transaction: all or nothing on commit, errors handed back to the
 * caller, one writer at a time, hooks, and the lifetime of records. Bodies run through
 * perform_and_wait, or through perform with a success and a failure handler, and the outcome is
 * then read in a later transaction or in the main context. The main context only reads, and
 * read_together pins it to one snapshot for as long as the scope lasts.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Platform/ObjectStore/StoreError.h"
#include "TestModel.h"

namespace vantor::os::test {
namespace {

TEST(ObjectStoreTransaction, CommitPersistsAndThrowRollsBackEverything) {
    StoreFixture f;
    f.add_owner("kept");
    bool after_commit_ran = false;
    EXPECT_THROW(f.store->perform_and_wait([&](Transaction& t) {
        auto o = t.create<Owner>();
        o->set_name("lost");
        t.after_commit([&] { after_commit_ran = true; });
        auto kept = t.fetch_one<Owner>(fetch_of<Owner>().where(key("name") == "kept"));
        // The body changes an existing row as well as adding one, so the rollback is checked for
        // both. The score must read 0 again, the default given by add_owner.
        kept->set_score(99);
        throw std::runtime_error("body failed");
    }),
                 std::runtime_error);
    EXPECT_FALSE(after_commit_ran);
    auto owners = f.store->perform_and_wait([](Transaction& t) {
        std::vector<std::pair<std::string, int>> out;
        for (auto& o : t.fetch_all<Owner>(fetch_of<Owner>())) out.emplace_back(*o->name(), o->score());
        return out;
    });
    ASSERT_EQ(owners.size(), 1u);
    EXPECT_EQ(owners[0], (std::pair<std::string, int>{"kept", 0}));
}

TEST(ObjectStoreTransaction, MainReadsTogetherSeeOneSnapshotUntilTheScopeEnds) {
    StoreFixture f;
    f.add_owner("first");
    auto& main = f.store->main_context();
    auto owners = [&] { return main.count(fetch_of<Owner>()); };
    {
        auto together = main.read_together();
        EXPECT_EQ(owners(), 1);
        // This commits while the snapshot is open. The main context keeps answering 1 until the
        // outer scope ends, and then sees 2.
        f.add_owner("second");
        {
            auto inner = main.read_together();  // one is open: this one neither begins nor ends it
            EXPECT_EQ(owners(), 1);
        }
        // Repeated after the inner scope has closed, to show that its end did not release the
        // outer snapshot.
        EXPECT_EQ(owners(), 1);
    }
    EXPECT_EQ(owners(), 2);
    f.add_owner("third");
    EXPECT_EQ(owners(), 3);
}

TEST(ObjectStoreTransaction, FailureReachesTheFailureHandlerWithTheBodysError) {
    StoreFixture f;
    std::promise<std::string> message;
    // Both handlers fulfil the promise, so an unexpected success fails the comparison below
    // instead of leaving the test waiting forever.
    f.store->perform<int>([](Transaction&) -> int { throw std::logic_error("missing account"); },
                          [&](int) { message.set_value("success"); },
                          [&](std::exception_ptr e) {
                              // Only std::logic_error is caught, so the handler must receive the
                              // body's error with its own type, not a wrapper.
                              try {
                                  std::rethrow_exception(e);
                              } catch (const std::logic_error& error) {
                                  message.set_value(error.what());
                              }
                          });
    EXPECT_EQ(message.get_future().get(), "missing account");
}

TEST(ObjectStoreTransaction, FindOrCreateStaysUniqueUnderConcurrentCallers) {
    StoreFixture f;
    // The lookup and the create share one transaction, so no other caller can insert the name
    // between them. Four threads with 25 names each make 100 attempts but only 25 rows; split over
    // two transactions, two callers could both miss and both create.
    auto find_or_create = [&] {
        for (int i = 0; i < 25; ++i) {
            f.store->perform_and_wait([&](Transaction& t) {
                std::string name = "shared-" + std::to_string(i);
                if (!t.fetch_one<Owner>(fetch_of<Owner>().where(key("name") == name))) t.create<Owner>()->set_name(name);
            });
        }
    };
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i) callers.emplace_back(find_or_create);
    for (auto& c : callers) c.join();
    EXPECT_EQ(f.store->perform_and_wait([](Transaction& t) { return t.count(fetch_of<Owner>()); }), 25);
}

TEST(ObjectStoreTransaction, HooksSeeInsertsChangesAndLinkOnlyChanges) {
    StoreFixture f;
    auto [owner, tag] = f.store->perform_and_wait([](Transaction& t) {
        auto o = t.create<Owner>();
        auto g = t.create<Tag>();
        EXPECT_TRUE(o->has_changed_value("name") == false);
        o->set_name("n");
        EXPECT_TRUE(o->has_changed_value("name"));
        return std::pair{o->object_id(), g->object_id()};
    });
    // Taken after the first transaction has committed, so its saves don't count. The link alone
    // then adds 2, one for the owner and one for the tag.
    int saves = hooks().saves;
    f.store->perform_and_wait([&](Transaction& t) {
        auto o = t.fetch_existing<Owner>(owner);
        auto g = t.fetch_existing<Tag>(tag);
        o->add_to_tags(g);  // both sides changed
    });
    EXPECT_EQ(hooks().saves - saves, 2);
    saves = hooks().saves;
    f.store->perform_and_wait([&](Transaction& t) {
        auto o = t.fetch_existing<Owner>(owner);
        o->set_name("n");  // the same value is no change
    });
    EXPECT_EQ(hooks().saves - saves, 0);
}

TEST(ObjectStoreTransaction, RecordsOutliveNeitherTheirTransactionNorTheirContext) {
    StoreFixture f;
    // Holding the pointer keeps the record's memory alive but not its transaction. Its loaded
    // values and its identity can still be read, while following a link or setting a value throws.
    std::shared_ptr<Owner> escaped;
    f.store->perform_and_wait([&](Transaction& t) {
        escaped = t.create<Owner>();
        escaped->set_name("x");
    });
    EXPECT_EQ(escaped->name(), "x");  // values already read stay
    EXPECT_THROW(escaped->pets(), StoreError);
    EXPECT_THROW(escaped->set_name("y"), StoreError);

    auto& main = f.store->main_context();
    auto seen = main.fetch_existing<Owner>(escaped->object_id());
    ASSERT_TRUE(seen);
    // The main context is for reading, so changing one of its records fails just as creating one
    // does.
    EXPECT_THROW(seen->set_name("z"), StoreError);
    EXPECT_THROW(main.create<Owner>(), StoreError);
}

TEST(ObjectStoreTransaction, StaleIdentityFindsNothingAfterDeletion) {
    StoreFixture f;
    auto id = f.add_owner("gone");
    f.store->perform_and_wait([&](Transaction& t) { t.remove(t.existing(id)); });
    // If the new owner took over the deleted one's row number, the old identity would silently
    // find the wrong record.
    f.add_owner("new");  // rows are never reused
    auto found = f.store->perform_and_wait([&](Transaction& t) { return t.existing(id) != nullptr; });
    EXPECT_FALSE(found);
    EXPECT_EQ(f.store->main_context().existing(id), nullptr);
}

TEST(ObjectStoreTransaction, ATransactionCannotWaitForAnother) {
    StoreFixture f;
    // The inner call throws instead of blocking on the transaction that encloses it. The error
    // passes through the outer body, so the caller gets the StoreError and no owner is created.
    EXPECT_THROW(f.store->perform_and_wait([&](Transaction&) { f.store->perform_and_wait([](Transaction& t) { t.create<Owner>(); }); }),
                 StoreError);
    EXPECT_EQ(f.store->perform_and_wait([](Transaction& t) { return t.count(fetch_of<Owner>()); }), 0);
}

TEST(ObjectStoreTransaction, ClosedStoreFailsNewTransactions) {
    StoreFixture f;
    // The fixture's destructor closes the store again, so a second close has to be harmless.
    f.store->close();
    try {
        f.store->perform_and_wait([](Transaction& t) { t.create<Owner>(); });
        FAIL();
    } catch (const StoreError& e) {
        EXPECT_EQ(e.code(), StoreError::closed);
    }
}

TEST(ObjectStoreTransaction, ValuesOfEveryTypeRoundTrip) {
    StoreFixture f;
    // The last digits, 123456, are microseconds, so a store that kept only milliseconds would fail
    // the comparison.
    Date when = Date(std::chrono::microseconds(1700000000123456));
    // Larger than a signed 64-bit integer can hold, so it checks that the decimal type keeps the
    // full unsigned range.
    std::uint64_t huge = 0xFFFF'FFFF'FFFF'FFF0ULL;
    // The zero byte at the front would cut the value short if it were handled as a C string.
    Blob bytes{0, 1, 2, 255};
    auto id = f.store->perform_and_wait([&](Transaction& t) {
        auto o = t.create<VipOwner>();
        o->set_name("é ✓ \"quoted\" 'single'");
        o->set_stamp(when);
        o->set_big(huge);
        o->set_avatar(bytes);
        o->set_level(-3);
        o->set_score(2147483647);
        return o->object_id();
    });
    // Read through a different context from the one that set the values, so they have to come back
    // from the database.
    auto o = f.store->main_context().fetch_existing<VipOwner>(id);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->name(), "é ✓ \"quoted\" 'single'");
    EXPECT_EQ(o->stamp(), when);
    EXPECT_EQ(o->big(), huge);
    EXPECT_EQ(o->avatar(), bytes);
    EXPECT_EQ(o->level(), -3);
    EXPECT_EQ(o->score(), 2147483647);
    // The record keeps its concrete entity, while its identity names Owner, the entity at the head
    // of the table that both share.
    EXPECT_EQ(o->entity().name(), "VipOwner");
    EXPECT_EQ(id.entity, "Owner");
}

}  // namespace
}  // namespace vantor::os::test
