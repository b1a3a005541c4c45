// The Secret Service store against a real gnome-keyring in this test's private D-Bus session.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Platform/Google/SecretTokenStore.h"

namespace vantor {
namespace {

// Starts an unlocked keyring for the session and exports what libsecret needs to find it.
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

TEST(SecretTokenStoreTest, KeepsOneSecretPerAccount) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") || !start_keyring()) GTEST_SKIP() << "no keyring in this session";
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
