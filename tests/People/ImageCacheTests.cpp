/*
 * Checks how cached pictures are keyed and dropped. The account code and the image manager each
 * build a key for the same picture, and dropping works only while both give the same string, so
 * the first test pins the format and their agreement. The second stores two pictures in the shared
 * cache, forgets one through an alias and looks both up again.
 */
#include <gtest/gtest.h>

#include "Accounts/Utilities/CVTAccountUtility.h"
#include "AccountsTestEnvironment.h"
#include "People/CVTImageManager.h"
#include "People/PeopleInstall.h"
#include "Store/Model/CVTAccount.h"

namespace vantor {
namespace {

TEST(ImageCache, KeysFollowTheirRule) {
    struct Case {
        int width, height;
        bool keep_size, flag;
        double number;
        std::string key;
    };
    // With both switches on, the key ends in true_0_0, so 256 by 128 leaves no trace in it. The
    // number keeps one decimal: 64.0, not 64.
    for (const auto& c : std::vector<Case>{{256, 256, false, false, 64.0, "a@b.c_64.0_false_256_256"},
                                           {256, 128, true, true, 64.0, "a@b.c_64.0_true_0_0"},
                                           {32, 32, false, false, 1.5, "a@b.c_1.5_false_32_32"}}) {
        EXPECT_EQ(CVTImageManager::image_cache_key("a@b.c", c.width, c.height, c.keep_size, c.flag, c.number), c.key);
    }
    // The account layer drops an account picture by the key under which the picture was drawn.
    EXPECT_EQ(CVTAccountUtility::avatar_cache_key("a@b.c"),
              CVTImageManager::image_cache_key("a@b.c", 256, 256, false, false, 64.0));
}

TEST(ImageCache, AChangedAccountPictureLeavesTheCacheAndOthersStay) {
    test::AccountsTestEnvironment env;
    auto ann = env.account("ann@vantor.test");
    auto team = env.alias(ann, "team@vantor.test");
    auto& cache = CVTImageManager::shared();
    people::install(*env.services);
    auto picture = std::make_shared<int>(1);
    cache.store(CVTAccountUtility::avatar_cache_key("ann@vantor.test"), picture);
    // Bob is the control: his entry must survive, which shows that one key was dropped and not the
    // whole cache.
    cache.store(CVTAccountUtility::avatar_cache_key("bob@vantor.test"), picture);

    // An alias shows its owner's picture: forgetting the alias's forgets the owner's.
    env.write([&](os::Transaction& t) {
        CVTAccountUtility::remove_cached_avatar(t.fetch_existing<CVTAccount>(team).get());
    });
    EXPECT_FALSE(cache.image_for(CVTAccountUtility::avatar_cache_key("ann@vantor.test")));
    EXPECT_EQ(cache.image_for(CVTAccountUtility::avatar_cache_key("bob@vantor.test")), picture);
}

}  // namespace
}  // namespace vantor
