// The token store's sets and the request layer's authorizations are one and the same entry.
#include <gtest/gtest.h>

#include "Platform/Google/AccountAuthorizer.h"
#include "Platform/Google/TokenSetAuthorization.h"

namespace vantor {
namespace {

std::expected<AuthState, CVTError> loaded(const std::shared_ptr<TokenStore>& store, const std::string& zguid) {
    auto authorizer = AccountAuthorizer::load(zguid, std::make_shared<OAuthClient>(GoogleSettings{}), store);
    if (!authorizer) return std::unexpected(authorizer.error());
    return (*authorizer)->state();
}

TEST(TokenSetAuthorizationTest, RequestLayerReadsTheStoresTokenSets) {
    auto memory = std::make_shared<MemoryTokenStore>();
    AuthState state;
    state.access_token = "a1";
    state.refresh_token = "r1";
    state.expires_at = AuthState::Clock::now() + std::chrono::hours(1);

    // An authorization kept as a set carries its tokens beside it.
    ASSERT_TRUE(memory->set("Z1", token_set_of(state.serialize())));
    auto set = memory->get("Z1");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->access, "a1");
    EXPECT_EQ(set->refresh, "r1");
    auto back = loaded(memory, "Z1");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->refresh_token, "r1");

    // A set with tokens only (no serialised session) still gives an authorization, refreshed before use.
    ASSERT_TRUE(memory->set("Z2", {"a2", {}, "r2"}));
    auto only_tokens = loaded(memory, "Z2");
    ASSERT_TRUE(only_tokens);
    EXPECT_EQ(only_tokens->refresh_token, "r2");
    EXPECT_FALSE(only_tokens->has_fresh_access_token(AuthState::Clock::now(), std::chrono::seconds(0)));

    ASSERT_TRUE(memory->set("Z3", {"", {'n', 'o'}, ""}));
    EXPECT_FALSE(loaded(memory, "Z3"));  // unreadable data reads as no authorization
    auto none = loaded(memory, "Z4");
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().is(data_error::missing_token_data));
    ASSERT_TRUE(memory->remove("Z1"));
    EXPECT_FALSE(memory->get("Z1"));
}

}  // namespace
}  // namespace vantor
