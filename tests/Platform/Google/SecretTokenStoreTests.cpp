// The Secret Service store against a real gnome-keyring in this test's private D-Bus session.
#include <gtest/gtest.h>

#include "Keyring.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Platform/Google/SecretTokenStore.h"

namespace vantor {
namespace {


TEST(SecretTokenStoreTest, KeepsOneSecretPerAccount) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") || !test::start_keyring()) GTEST_SKIP() << "no keyring in this session";
    SecretTokenStore store;
    ASSERT_TRUE(store.remove("zguid-1"));
    EXPECT_FALSE(store.get("zguid-1"));
    ASSERT_TRUE(store.set("zguid-1", R"({"version":1,"refresh_token":"r1"})"));
    ASSERT_TRUE(store.set("zguid-2", "second"));
    ASSERT_TRUE(store.set("zguid-1", R"({"version":1,"refresh_token":"r2"})"));
    EXPECT_EQ(store.get("zguid-1"), R"({"version":1,"refresh_token":"r2"})");
    EXPECT_EQ(store.get("zguid-2"), "second");
    ASSERT_TRUE(store.remove("zguid-1"));
    EXPECT_FALSE(store.get("zguid-1"));
    EXPECT_EQ(store.get("zguid-2"), "second");
    ASSERT_TRUE(store.remove("zguid-2"));
    EXPECT_FALSE(store.get(""));
}

}  // namespace
}  // namespace vantor
