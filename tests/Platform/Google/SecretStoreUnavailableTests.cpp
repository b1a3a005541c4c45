// Without a Secret Service the store answers "no token" instead of failing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Platform/Google/SecretTokenStore.h"
#include "TempHome.h"

namespace vantor {
namespace {

TEST(SecretStoreUnavailableTest, MissingServiceReadsAsNoToken) {
    test::TempDir dir;
    std::string address = "unix:path=" + (dir.path() / "no-bus").string();
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    SecretTokenStore store;
    EXPECT_FALSE(store.get("zguid-1"));
    auto stored = store.set("zguid-1", CVTTokenSet{"secret", {}, "secret"});
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().text().find("secret\""), std::string::npos);
}

}  // namespace
}  // namespace vantor
