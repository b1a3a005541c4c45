// The store's token sets in a real keyring of this test's private D-Bus session.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "Accounts/Google/CVTTokenStoreBridge.h"

namespace vantor {
namespace {

bool start_keyring() {
    FILE* pipe = popen("printf pw | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null", "r");
    if (!pipe) return false;
    char line[512];
    bool found = false;
    while (std::fgets(line, sizeof(line), pipe)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        auto equals = text.find('=');
        if (equals == std::string::npos) continue;
        setenv(text.substr(0, equals).c_str(), text.substr(equals + 1).c_str(), 1);
        found = true;
    }
    return pclose(pipe) == 0 && found;
}

TEST(SecretTokenBridgeTest, TokenSetsRoundTripThroughTheKeyring) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") || !start_keyring()) GTEST_SKIP() << "no keyring in this session";
    CVTSecretTokenStore store;
    CVTTokenSet tokens{"access", {0xff, 0x00, '{', 0x80}, "refresh"};  // data of any bytes
    store.set("Z1", tokens);
    EXPECT_EQ(store.get("Z1"), tokens);
    store.remove("Z1");
    EXPECT_FALSE(store.get("Z1"));
}

}  // namespace
}  // namespace vantor
