#pragma once
#include <cstdint>
#include <string>

namespace vantor {

// Bytes from the kernel's cryptographic source (getrandom); throws std::system_error when it fails.
std::uint64_t system_random_u64();
// `bytes` random bytes as lower-case hexadecimal.
std::string system_random_hex(std::size_t bytes);

}  // namespace vantor
