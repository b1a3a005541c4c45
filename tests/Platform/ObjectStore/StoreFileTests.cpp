#include <gtest/gtest.h>

#include <thread>

#include "Platform/ObjectStore/StoreFiles.h"
#include "TestModel.h"

namespace vantor::os::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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

}  // namespace
}  // namespace vantor::os::test
