// The Secret Service store against a real gnome-keyring in this test's private D-Bus session.
#include <gtest/gtest.h>

#include "Keyring.h"

#include <cstdio>
#include <cstdlib>

#include "Platform/Google/SecretTokenStore.h"

namespace vantor {
namespace {


TEST(SecretTokenStoreTest, KeepsOneTokenSetPerAccount) {
    // The bus address is checked first, so the keyring is not started without a session bus;
    // either one missing skips the test.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") || !test::start_keyring()) GTEST_SKIP() << "no keyring in this session";
    SecretTokenStore store;
    CVTTokenSet first{"a1", {'{', '}'}, "r1"};
    CVTTokenSet second{"a2", {}, "r2"};
    // The zero byte would cut the data short if it were handled as a C string, and 0xff is never
    // valid UTF-8.
    CVTTokenSet newer{"access", {0xff, 0x00, '{', 0x80}, "refresh"};  // data of any bytes
    // Removal has to succeed even when the account has no entry yet.
    ASSERT_TRUE(store.remove("zguid-1"));
    EXPECT_FALSE(store.get("zguid-1"));
    ASSERT_TRUE(store.set("zguid-1", first));
    ASSERT_TRUE(store.set("zguid-2", second));
    // A second set for the same account must replace the first, not sit beside it.
    ASSERT_TRUE(store.set("zguid-1", newer));
    EXPECT_EQ(store.get("zguid-1"), newer);
    EXPECT_EQ(store.get("zguid-2"), second);
    ASSERT_TRUE(store.remove("zguid-1"));
    EXPECT_FALSE(store.get("zguid-1"));
    EXPECT_EQ(store.get("zguid-2"), second);
    ASSERT_TRUE(store.remove("zguid-2"));
    // An empty account id reads as no token and is refused on write.
    EXPECT_FALSE(store.get(""));
    EXPECT_FALSE(store.set("", first));
}

}  // namespace
}  // namespace vantor
