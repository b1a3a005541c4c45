#include <gtest/gtest.h>
#include <sqlite3.h>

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

// A unit that changes many existing pages (here about 2,000, a journal of 8 MB) commits like a small one.
TEST(ObjectStoreSavepoint, AUnitThatChangesManyPagesCommits) {
    StoreFixture f;
    f.store->perform_and_wait([](Transaction& t) {
        for (int i = 0; i < 2000; ++i) t.create<Tag>()->set_name(std::string(3000, 'a'));
    });
    f.store->perform_and_wait([](Transaction& t) {
        Savepoint unit(t);
        for (auto& tag : t.fetch_all<Tag>(fetch_of<Tag>())) tag->set_name(std::string(3000, 'b'));
        unit.release();
    });
    auto changed = f.store->perform_and_wait([](Transaction& t) {
        return t.count(fetch_of<Tag>().where(key("name") == std::string(3000, 'b')));
    });
    EXPECT_EQ(changed, 2000);
}

// A full disk can make SQLite roll the whole transaction back. The caller then hears the unit's own error
// (not a failed ROLLBACK TO), nothing after it runs outside the transaction one statement at a time, the
// commit fails, and the file keeps none of the transaction's rows. The next transaction works.
TEST(ObjectStoreSavepoint, AnErrorThatEndsTheTransactionFailsItWhole) {
    StoreFixture f;
    f.add_owner("kept");
    f.store->close();
    f.store.reset();
    Connection c(f.file(), Connection::Mode::read_write);
    auto number = [&](const std::string& sql) {
        auto s = c.prepare(sql);
        s.step();
        return s.column_int(0);
    };
    c.execute("PRAGMA max_page_count = " + std::to_string(number("PRAGMA page_count") + 8));
    int stored = 0;
    {
        SqlTransaction sql(c);
        auto t = std::make_shared<Context>(c, *f.model, Context::Kind::transaction);
        auto kept = t->fetch_one<Owner>(fetch_of<Owner>());
        try {
            for (int i = 0; i < 100; ++i) {
                Savepoint unit(*t);
                auto pet = t->create<Pet>();
                pet->set_name("pet " + std::to_string(i));
                pet->set_owner(kept);
                auto tag = t->create<Tag>();
                tag->set_name(std::string(3000, 'x'));
                tag->add_to_owners(kept);
                unit.release();
                ++stored;
            }
            FAIL() << "the file never filled";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.code(), SQLITE_FULL) << e.what();
        }
        EXPECT_GT(stored, 0);
        ASSERT_TRUE(c.transaction_lost());
        try {
            c.execute("INSERT INTO \"Tag\" (\"Z_KIND\", \"name\") VALUES ('Tag', 'outside')");
            FAIL() << "wrote outside the transaction";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.code(), StoreError::transaction_lost) << e.what();
        }
        EXPECT_THROW(sql.commit(), StoreError);
    }
    EXPECT_FALSE(c.transaction_lost());
    EXPECT_EQ(number("SELECT count(*) FROM \"Tag\""), 0);
    EXPECT_EQ(number("SELECT count(*) FROM \"Pet\""), 0);
    c.execute("PRAGMA max_page_count = 1000000");
    SqlTransaction sql(c);
    c.execute("INSERT INTO \"Tag\" (\"Z_KIND\", \"name\") VALUES ('Tag', 'after')");
    sql.commit();
    EXPECT_EQ(number("SELECT count(*) FROM \"Tag\""), 1);
}

}  // namespace
}  // namespace vantor::os::test
