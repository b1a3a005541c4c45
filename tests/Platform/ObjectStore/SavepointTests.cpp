#include <gtest/gtest.h>

#include "Platform/ObjectStore/Savepoint.h"
#include "TestModel.h"

namespace vantor::os::test {
namespace {

// One unit of a transaction undone while the rest commits: its rows, its changes to records held before it,
// its links and its after-commit work are gone; an inner unit released inside it goes with it.
TEST(ObjectStoreSavepoint, RollbackUndoesOneUnitAndTheTransactionGoesOn) {
    StoreFixture f;
    f.add_owner("kept");
    std::vector<std::string> after;
    f.store->perform_and_wait([&](Transaction& t) {
        auto kept = t.fetch_one<Owner>(fetch_of<Owner>().where(key("name") == "kept"));
        auto before = t.create<Pet>();
        before->set_name("before");
        {
            Savepoint unit(t);
            kept->set_score(7);
            auto lost = t.create<Pet>();
            lost->set_name("lost");
            lost->set_owner(kept);
            before->set_owner(kept);
            t.after_commit([&] { after.push_back("lost"); });
            {
                Savepoint inner(t);
                t.create<Tag>()->set_name("inner");
                inner.release();
            }
            EXPECT_EQ(kept->pets_count(), 2u);
            unit.rollback();
            EXPECT_TRUE(lost->is_deleted());
        }
        EXPECT_EQ(kept->score(), 0);
        EXPECT_EQ(kept->pets_count(), 0u);
        EXPECT_FALSE(before->owner());
        {
            Savepoint unit(t);
            kept->set_name("renamed");
            t.after_commit([&] { after.push_back("kept"); });
            unit.release();
        }
        {
            Savepoint unit(t);  // leaves its scope unreleased: rolled back
            before->set_name("changed");
        }
        EXPECT_EQ(before->name(), "before");
    });
    EXPECT_EQ(after, std::vector<std::string>{"kept"});
    f.store->perform_and_wait([&](Transaction& t) {
        EXPECT_EQ(t.count(fetch_of<Pet>()), 1);
        EXPECT_EQ(t.count(fetch_of<Tag>()), 0);
        auto kept = t.fetch_one<Owner>(fetch_of<Owner>());
        EXPECT_EQ(kept->name(), "renamed");
        EXPECT_EQ(kept->score(), 0);
    });
}

// Rollback work undoes what lives outside the file: it runs for exactly the work that never lands (a unit
// rolled back, or a whole transaction whose body throws) and never for work that commits.
TEST(ObjectStoreSavepoint, RollbackWorkRunsOnlyForWorkThatNeverLands) {
    StoreFixture f;
    std::vector<std::string> undone;
    f.store->perform_and_wait([&](Transaction& t) {
        {
            Savepoint unit(t);
            t.after_rollback([&] { undone.push_back("unit"); });
            unit.rollback();
        }
        Savepoint kept(t);
        t.after_rollback([&] { undone.push_back("kept"); });
        kept.release();
    });
    EXPECT_EQ(undone, std::vector<std::string>{"unit"});

    undone.clear();
    EXPECT_THROW(f.store->perform_and_wait([&](Transaction& t) {
        {
            Savepoint unit(t);
            t.after_rollback([&] { undone.push_back("released unit"); });
            unit.release();
        }
        t.after_rollback([&] { undone.push_back("transaction"); });
        throw std::runtime_error("later step failed");
    }), std::runtime_error);
    EXPECT_EQ(undone, (std::vector<std::string>{"transaction", "released unit"}));
}

}  // namespace
}  // namespace vantor::os::test
