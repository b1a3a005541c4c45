#pragma once
#include <string>
#include <string_view>

namespace vantor::pkce {

// Base64url without padding (RFC 4648 section 5).
std::string base64url(std::string_view bytes);
// A fresh code verifier: 32 random bytes as base64url (43 characters).
std::string make_verifier();
// The S256 challenge of a verifier: base64url(SHA-256(verifier)).
std::string s256_challenge(std::string_view verifier);
// A fresh state value for the authorisation request.
std::string make_state();

}  // namespace vantor::pkce
