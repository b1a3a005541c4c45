// The store's token sets and the request layer's serialised authorizations are one and the same entry.
#include <gtest/gtest.h>

#include "Accounts/Google/CVTTokenStoreBridge.h"

namespace vantor {
namespace {

TEST(TokenBridgeTest, RequestLayerWritesAndReadsTheStoresTokenSet) {
    auto memory = std::make_shared<CVTMemoryTokenStore>();
    CVTTokenStore::set_shared(memory);
    AuthState state;
    state.access_token = "a1";
    state.refresh_token = "r1";
    state.expires_at = AuthState::Clock::now() + std::chrono::hours(1);

    CVTAccountTokenStore bridge;
    ASSERT_TRUE(bridge.set("Z1", state.serialize()));
    auto set = memory->get("Z1");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->access, "a1");
    EXPECT_EQ(set->refresh, "r1");
    auto back = AuthState::deserialize(bridge.get("Z1").value_or(""));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->refresh_token, "r1");

    // A set with tokens only (no serialised session) still gives an authorization, refreshed before use.
    memory->set("Z2", {"a2", {}, "r2"});
    auto only_tokens = AuthState::deserialize(bridge.get("Z2").value_or(""));
    ASSERT_TRUE(only_tokens);
    EXPECT_EQ(only_tokens->refresh_token, "r2");
    EXPECT_FALSE(only_tokens->has_fresh_access_token(AuthState::Clock::now(), std::chrono::seconds(0)));

    memory->set("Z3", {"", {'n', 'o'}, ""});
    EXPECT_FALSE(bridge.get("Z3"));  // unreadable data reads as no token
    EXPECT_FALSE(bridge.get("Z4"));
    ASSERT_TRUE(bridge.remove("Z1"));
    EXPECT_FALSE(memory->get("Z1"));
    CVTTokenStore::set_shared(nullptr);
}

}  // namespace
}  // namespace vantor
