/*
 * Checks what opening a store does to its file: the journal mode, the version number, the indexes,
 * the migrations, and the refusal of files it can't use. The usual path is to close the store,
 * inspect or alter the file through a plain Connection, and open it again with ObjectStore::open.
 * Reading the file directly shows what is really stored, apart from what the store reports about
 * itself.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "Platform/ObjectStore/StoreError.h"
#include "TestModel.h"

namespace vantor::os::test {
namespace {

std::string journal_mode(const std::filesystem::path& file) {
    Connection c(file, Connection::Mode::read_write);
    auto s = c.prepare("PRAGMA journal_mode");
    s.step();
    return s.column_text(0);
}

TEST(ObjectStoreSchema, NewFileIsWalWithVersionAndReopens) {
    StoreFixture f;
    f.add_owner("ann");
    f.store->close();
    EXPECT_EQ(journal_mode(f.file()), "wal");
    {
        Connection c(f.file(), Connection::Mode::read_write);
        EXPECT_EQ(c.user_version(), 1);
    }
    f.store = ObjectStore::open({f.file(), f.model, {}});
    auto n = f.store->perform_and_wait([](Transaction& t) { return t.count(fetch_of<Owner>()); });
    EXPECT_EQ(n, 1);
}

// SQLite keeps the text of each CREATE INDEX, so a partial index can be told from a full one by
// its WHERE clause. A missing index gives "(none)".
std::string index_sql(Connection& c, const std::string& name) {
    auto s = c.prepare("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?");
    s.bind_text(1, name);
    return s.step() ? s.column_text(0) : std::string("(none)");
}

// Column 3 of the query plan is the readable detail, which names the index a step uses. The steps
// are joined one per line so that a test can search them all at once.
std::string plan(Connection& c, const std::string& query) {
    auto s = c.prepare("EXPLAIN QUERY PLAN " + query);
    std::string text;
    while (s.step()) text += s.column_text(3) + "\n";
    return text;
}

// A link column's index leaves out empty links, one that leads a composite index is not made twice (nor one
// declared again on its own), and a store made with the older full indexes gets the new ones when opened,
// rows intact, and keeps them on every later open. An index of the store's that the model no longer asks
// for is dropped; one the store did not make is left alone.
TEST(ObjectStoreSchema, LinkIndexesSkipEmptyLinksAndOlderStoresAreUpgraded) {
    StoreFixture f;
    auto owner = f.add_owner("ann");
    f.store->perform_and_wait([&](Transaction& t) {
        t.create<Pet>()->set_owner(t.fetch_existing<Owner>(owner));
        // This pet has no owner, so its row is absent from the partial index but must still be
        // counted among the 2 pets.
        t.create<Pet>()->set_name("stray");
    });
    f.store->close();
    auto check = [&](const char* when) {
        Connection c(f.file(), Connection::Mode::read_write);
        EXPECT_NE(index_sql(c, "idx_Pet_owner_id").find("WHERE \"owner_id\" IS NOT NULL"), std::string::npos) << when;
        // The model's index on owner and name already starts with the owner column, so a separate
        // index on that column would add nothing.
        EXPECT_EQ(index_sql(c, "idx_Guard_owner_id"), "(none)") << when;
        EXPECT_NE(index_sql(c, "idx_Badge_holder_id").find("IS NOT NULL"), std::string::npos) << when;
        // SQLite uses an index limited to non-null values only if the query rules null out. Both =
        // and IN do so, which is why each form is checked.
        EXPECT_NE(plan(c, "SELECT \"Z_ID\" FROM \"Pet\" WHERE \"owner_id\" = ?").find("idx_Pet_owner_id"), std::string::npos) << when;
        EXPECT_NE(plan(c, "SELECT * FROM \"Pet\" WHERE \"owner_id\" IN (?, ?)").find("idx_Pet_owner_id"), std::string::npos) << when;
        EXPECT_NE(plan(c, "SELECT * FROM \"Guard\" WHERE \"owner_id\" = ?").find("idx_Guard_owner_id_name"), std::string::npos) << when;
        // These two indexes are added by hand after the first check, so a new store has neither
        // and the second expectation would fail there.
        if (std::string(when) != "new store") {
            EXPECT_EQ(index_sql(c, "idx_Pet_born"), "(none)") << when;
            EXPECT_NE(index_sql(c, "someone_elses_Pet_born"), "(none)") << when;
        }
        auto n = c.prepare("SELECT count(*) FROM \"Pet\"");
        n.step();
        EXPECT_EQ(n.column_text(0), "2") << when;
    };
    check("new store");
    {
        Connection c(f.file(), Connection::Mode::read_write);
        // Puts the file into the older shape: a full index under the current name, one made
        // redundant by the composite index, one the model doesn't ask for, and one whose name
        // doesn't follow the store's own pattern.
        c.execute("DROP INDEX \"idx_Pet_owner_id\"; CREATE INDEX \"idx_Pet_owner_id\" ON \"Pet\"(\"owner_id\");"
                  "CREATE INDEX \"idx_Guard_owner_id\" ON \"Guard\"(\"owner_id\");"
                  "CREATE INDEX \"idx_Pet_born\" ON \"Pet\"(\"born\");"
                  "CREATE INDEX \"someone_elses_Pet_born\" ON \"Pet\"(\"born\")");
    }
    for (const char* when : {"older store reopened", "and reopened again"}) {
        f.store = ObjectStore::open({f.file(), f.model, {}});
        f.store->close();
        f.store.reset();
        check(when);
    }
}

TEST(ObjectStoreSchema, FileFromNewerVersionIsRefusedUntouched) {
    StoreFixture f;
    f.store->close();
    {
        Connection c(f.file(), Connection::Mode::read_write);
        // The model is at version 1, so 7 counts as newer. The number must still be 7 after the
        // refusal.
        c.set_user_version(7);
    }
    try {
        ObjectStore::open({f.file(), f.model, {}});
        FAIL() << "opened a newer store";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.code(), StoreError::newer_store);
    }
    Connection c(f.file(), Connection::Mode::read_write);
    EXPECT_EQ(c.user_version(), 7);
}

TEST(ObjectStoreSchema, MigrationAddsColumnsRunsStepsAndKeepsRows) {
    StoreFixture f;
    auto pet = f.store->perform_and_wait([](Transaction& t) {
        auto p = t.create<Pet>();
        p->set_name("rex");
        return p->object_id();
    });
    f.store->close();

    auto v2 = make_test_model(2);
    int steps = 0;
    // The step works on the raw connection with SQL. It turns "rex" into "REX", which shows both
    // that it ran and that the old row was kept.
    Migration step{2, [&](Connection& c) {
                       ++steps;
                       c.execute("UPDATE \"Pet\" SET \"name\" = upper(\"name\")");
                   }};
    f.store = ObjectStore::open({f.file(), v2, {step}});
    EXPECT_EQ(steps, 1);
    auto [name, nickname] = f.store->perform_and_wait([&](Transaction& t) {
        auto p = t.existing(pet);
        // Pet has no accessor for nickname, so the column that version 2 adds is reached by its
        // name.
        p->set_value("nickname", "good boy");
        return std::pair{p->value("name").as_text(), p->value("nickname").as_text()};
    });
    EXPECT_EQ(name, "REX");
    EXPECT_EQ(nickname, "good boy");
    f.store->close();
    // The file is already at version 2, so the same step is offered again but not run.
    f.store = ObjectStore::open({f.file(), v2, {step}});
    EXPECT_EQ(steps, 1) << "a step runs once";
}

TEST(ObjectStoreSchema, FailedMigrationLeavesFileAtOldVersion) {
    StoreFixture f;
    f.store->close();
    auto v2 = make_test_model(2);
    Migration broken{2, [](Connection& c) { c.execute("UPDATE \"NoSuchTable\" SET x = 1"); }};
    EXPECT_THROW(ObjectStore::open({f.file(), v2, {broken}}), StoreError);
    Connection c(f.file(), Connection::Mode::read_write);
    EXPECT_EQ(c.user_version(), 1);
    // The table info has one row per column, so 0 means that the added column was undone together
    // with the failed step.
    auto s = c.prepare("SELECT count(*) FROM pragma_table_info('Pet') WHERE name = 'nickname'");
    s.step();
    EXPECT_EQ(s.column_int(0), 0);
}

TEST(ObjectStoreSchema, UnreadableFileFailsToOpen) {
    vantor::test::TempDir dir;
    auto file = dir.path() / "Broken.sqlite";
    {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        // The file needs some content, because SQLite accepts an empty one as a new database.
        std::fputs("this is not a database file at all, just text that is long enough", out);
        std::fclose(out);
    }
    EXPECT_THROW(ObjectStore::open({file, make_test_model(), {}}), StoreError);
}

}  // namespace
}  // namespace vantor::os::test
