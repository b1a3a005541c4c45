/*
 * Makes the random values and the hash that bind a sign-in to the application that started it.
 * Failures of OpenSSL are thrown as exceptions, not returned.
 */
#include "Pkce.h"

#include "Base64Url.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace vantor::pkce {

namespace {
std::string random_bytes(std::size_t count) {
    std::string bytes(count, '\0');
    // Without a working random source a verifier or state would be guessable: refuse rather than go on.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
        throw std::runtime_error("no random source");
    }
    return bytes;
}
}  // namespace

std::string base64url(std::string_view bytes) { return base64url_encode(bytes); }

std::string make_verifier() { return base64url(random_bytes(32)); }

// The 24 random bytes become 32 characters, all usable in a URL without escaping.
std::string make_state() { return base64url(random_bytes(24)); }

std::string s256_challenge(std::string_view verifier) {
    // The buffer fits OpenSSL's largest digest, so only the first `length` bytes are encoded: 32
    // for SHA-256, giving 43 characters.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(verifier.data(), verifier.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 unavailable");
    }
    return base64url(std::string_view(reinterpret_cast<const char*>(digest.data()), length));
}

}  // namespace vantor::pkce
