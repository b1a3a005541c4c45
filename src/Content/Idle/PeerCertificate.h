#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace vantor {

// Checks the certificate chain a TLS server presented (leaf first, DER) against the trusted authorities (the
// system's, or only those of ca_file when it is set) and the host name we connected to (a DNS name or an IP
// address). The failure text says why, without any certificate content.
std::expected<void, std::string> verify_peer_chain(const std::vector<std::vector<std::uint8_t>>& chain,
                                                   const std::string& host, const std::string& ca_file);

}  // namespace vantor
