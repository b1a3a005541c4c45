// The store's token sets in a real keyring of this test's private D-Bus session.
#include <gtest/gtest.h>

#include "Keyring.h"

#include <cstdio>
#include <cstdlib>

#include "Accounts/Google/CVTTokenStoreBridge.h"

namespace vantor {
namespace {


TEST(SecretTokenBridgeTest, TokenSetsRoundTripThroughTheKeyring) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") || !test::start_keyring()) GTEST_SKIP() << "no keyring in this session";
    CVTSecretTokenStore store;
    CVTTokenSet tokens{"access", {0xff, 0x00, '{', 0x80}, "refresh"};  // data of any bytes
    store.set("Z1", tokens);
    EXPECT_EQ(store.get("Z1"), tokens);
    store.remove("Z1");
    EXPECT_FALSE(store.get("Z1"));
}

}  // namespace
}  // namespace vantor
