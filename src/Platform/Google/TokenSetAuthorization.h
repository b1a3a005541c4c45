#pragma once
#include <expected>
#include <string>

#include "AuthState.h"
#include "Platform/Foundation/TokenStore.h"

namespace vantor {

// An account's serialised authorization is its token set's data; the access and refresh tokens are copied
// beside it.

// The token set that holds an authorization.
CVTTokenSet token_set_of(const std::string& serialized_authorization);
// The authorization a token set holds: its data, or, when a set carries only tokens, one made of them.
std::expected<AuthState, CVTError> authorization_of(const CVTTokenSet& tokens);

}  // namespace vantor
