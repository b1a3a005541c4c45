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

TEST(ObjectStoreSchema, FileFromNewerVersionIsRefusedUntouched) {
    StoreFixture f;
    f.store->close();
    {
        Connection c(f.file(), Connection::Mode::read_write);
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
    Migration step{2, [&](Connection& c) {
                       ++steps;
                       c.execute("UPDATE \"Pet\" SET \"name\" = upper(\"name\")");
                   }};
    f.store = ObjectStore::open({f.file(), v2, {step}});
    EXPECT_EQ(steps, 1);
    auto [name, nickname] = f.store->perform_and_wait([&](Transaction& t) {
        auto p = t.existing(pet);
        p->set_value("nickname", "good boy");
        return std::pair{p->value("name").as_text(), p->value("nickname").as_text()};
    });
    EXPECT_EQ(name, "REX");
    EXPECT_EQ(nickname, "good boy");
    f.store->close();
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
    auto s = c.prepare("SELECT count(*) FROM pragma_table_info('Pet') WHERE name = 'nickname'");
    s.step();
    EXPECT_EQ(s.column_int(0), 0);
}

TEST(ObjectStoreSchema, UnreadableFileFailsToOpen) {
    vantor::test::TempDir dir;
    auto file = dir.path() / "Broken.sqlite";
    {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        std::fputs("this is not a database file at all, just text that is long enough", out);
        std::fclose(out);
    }
    EXPECT_THROW(ObjectStore::open({file, make_test_model(), {}}), StoreError);
}

}  // namespace
}  // namespace vantor::os::test
