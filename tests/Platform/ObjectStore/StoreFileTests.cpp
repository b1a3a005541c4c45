/*
 * Covers finalizing and erasing store files, and the permissions of new ones. Most tests close the
 * store first and then call the file function on its path, checking the database together with its
 * WAL and shared-memory companions.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Platform/ObjectStore/StoreFiles.h"
#include "TestModel.h"

namespace vantor::os::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Trash may be emptied after the erase has returned, so this polls instead of checking once: 200
// tries 10 ms apart, about 2 seconds, before giving up.
bool eventually_empty(const fs::path& folder) {
    for (int i = 0; i < 200; ++i) {
        if (fs::is_empty(folder)) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(ObjectStoreFiles, FinalizeLeavesNoShmAndIsQuietWithoutOne) {
    StoreFixture f;
    f.add_owner("kept");
    f.store->close();
    ASSERT_TRUE(finalize_store_file(f.file()));
    EXPECT_FALSE(fs::exists(shm_file(f.file())));
    EXPECT_FALSE(fs::exists(wal_file(f.file())));
    // The second call finds nothing left to tidy and must still report success.
    EXPECT_TRUE(finalize_store_file(f.file()));
    f.store = ObjectStore::open({f.file(), f.model, {}});
    EXPECT_EQ(f.store->perform_and_wait([](Transaction& t) { return t.count(fetch_of<Owner>()); }), 1);
}

TEST(ObjectStoreFiles, EraseMovesFilesToTrashAndDeletesThem) {
    StoreFixture f;
    f.add_owner("gone");
    f.store->close();
    fs::path trash = f.dir.path() / "caches" / "trash";
    ASSERT_TRUE(erase_store_file(f.file(), trash));
    EXPECT_FALSE(fs::exists(f.file()));
    EXPECT_FALSE(fs::exists(wal_file(f.file())));
    EXPECT_TRUE(eventually_empty(trash));
}

TEST(ObjectStoreFiles, EraseWithoutATrashFolderDeletesInPlace) {
    StoreFixture f;
    f.store->close();
    fs::path blocker = f.dir.path() / "blocker";
    std::FILE* out = std::fopen(blocker.c_str(), "w");
    std::fclose(out);
    ASSERT_TRUE(erase_store_file(f.file(), blocker / "trash"));  // a file where the folder should go
    EXPECT_FALSE(fs::exists(f.file()));
    EXPECT_FALSE(fs::exists(shm_file(f.file())));
}

TEST(ObjectStoreFiles, EraseOfAStoreThatCannotBeOpenedFailsAndKeepsEveryFile) {
    StoreFixture f;
    f.store->close();
    fs::path trash = f.dir.path() / "caches" / "trash";
    // Not a database (a damaged or foreign file), and no file at all.
    {
        std::FILE* out = std::fopen(f.file().c_str(), "w");
        std::fputs(std::string(4096, 'z').c_str(), out);
        std::fclose(out);
        // An empty WAL file stands beside the damaged database, so the test can see that a failed
        // erase leaves companions in place too.
        std::fclose(std::fopen(wal_file(f.file()).c_str(), "w"));
    }
    auto damaged = erase_store_file(f.file(), trash);
    EXPECT_FALSE(damaged);
    EXPECT_EQ(fs::file_size(f.file()), 4096u);
    EXPECT_TRUE(fs::exists(wal_file(f.file())));
    EXPECT_FALSE(fs::exists(trash));

    fs::path missing = f.dir.path() / "missing.sqlite";
    EXPECT_FALSE(erase_store_file(missing, trash));
    // Opening a missing path can create a database in SQLite, so the failed erase must not leave a
    // new file there.
    EXPECT_FALSE(fs::exists(missing));
}

TEST(ObjectStoreFiles, ANewStoreFileAndItsCompanionsAreTheOwnersAlone) {
    StoreFixture f;
    f.add_owner("private");
    // The store stays open here, since the WAL and shared-memory files normally go away when the
    // last connection closes.
    for (const auto& file : {f.file(), wal_file(f.file()), shm_file(f.file())}) {
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write) << file;
    }
}

}  // namespace
}  // namespace vantor::os::test
