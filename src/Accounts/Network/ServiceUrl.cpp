/*
 * Text checks that leave the parsing to inet_pton and GLib.
 */
#include "ServiceUrl.h"

#include <arpa/inet.h>
#include <glib.h>

namespace vantor {

bool is_ip_address(std::string_view text) {
    if (text.empty() || text.size() > INET6_ADDRSTRLEN) return false;
    // The copy is needed because inet_pton reads up to a null terminator, which a string_view need
    // not have.
    std::string address(text);
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, address.c_str(), buffer) == 1 || inet_pton(AF_INET6, address.c_str(), buffer) == 1;
}

bool is_utf8(std::string_view bytes) {
    return g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
}

}  // namespace vantor
