#include "ServiceUrl.h"

#include <arpa/inet.h>
#include <glib.h>

namespace vantor {

bool is_https_or_loopback(std::string_view url) {
    std::string text(url);
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
    std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    g_uri_unref(uri);
    for (auto& c : scheme) c = static_cast<char>(g_ascii_tolower(c));
    if (host.empty()) return false;
    if (scheme == "https") return true;
    if (scheme != "http") return false;
    return host == "localhost" || host == "::1" || host.starts_with("127.");
}

std::string percent_encode_value(std::string_view value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        auto u = static_cast<unsigned char>(c);
        if (g_ascii_isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 0x0f];
        }
    }
    return out;
}

bool is_ip_address(std::string_view text) {
    if (text.empty() || text.size() > INET6_ADDRSTRLEN) return false;
    std::string address(text);
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, address.c_str(), buffer) == 1 || inet_pton(AF_INET6, address.c_str(), buffer) == 1;
}

bool is_utf8(std::string_view bytes) {
    return g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
}

}  // namespace vantor
