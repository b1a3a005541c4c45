/*
 * Splits a URL with GLib into parts for comparing and parts kept as written. Scheme and host are
 * lower-cased so same_origin can compare them directly, while origin and target keep their
 * spelling. The fragment is dropped.
 */
#include "UrlParts.h"

#include <gio/gio.h>
#include <glib.h>

#include "AsciiCase.h"

namespace vantor {

int UrlParts::effective_port() const {
    if (port != -1) return port;
    if (scheme == "https") return 443;
    if (scheme == "http") return 80;
    return -1;
}

bool UrlParts::same_origin(const UrlParts& other) const {
    return scheme == other.scheme && host == other.host && effective_port() == other.effective_port();
}

std::optional<UrlParts> split_url(std::string_view url) {
    g_autofree char* scheme = nullptr;
    g_autofree char* userinfo = nullptr;
    g_autofree char* host = nullptr;
    g_autofree char* path = nullptr;
    g_autofree char* query = nullptr;
    int port = -1;
    // Encoded: the target stays as written, escapes and all.
    if (!g_uri_split(std::string(url).c_str(), G_URI_FLAGS_ENCODED, &scheme, &userinfo, &host, &port, &path, &query,
                     nullptr, nullptr)) {
        return std::nullopt;
    }
    // A relative URL, an empty host or any user info before the host is refused.
    if (!scheme || !host || !*host || userinfo) return std::nullopt;
    UrlParts parts;
    parts.scheme = ascii_lower(scheme);
    parts.host = ascii_lower(host);
    parts.port = port;
    // GLib returns an IPv6 host without brackets, so they are put back: ::1 with port 8080 becomes
    // [::1]:8080.
    std::string authority = std::string_view(host).find(':') == std::string_view::npos ? host : "[" + std::string(host) + "]";
    if (port != -1) authority += ":" + std::to_string(port);
    parts.origin = std::string(scheme) + "://" + authority;
    // An empty path with query a=1 gives "/?a=1".
    parts.target = path && *path == '/' ? path : "/" + std::string(path ? path : "");
    if (query) parts.target += "?" + std::string(query);
    return parts;
}

bool is_loopback_host(std::string_view host) {
    if (ascii_lower(host) == "localhost") return true;
    // Only an address literal counts: a name such as "127.attacker.example" resolves wherever its owner says.
    g_autoptr(GInetAddress) address = g_inet_address_new_from_string(std::string(host).c_str());
    // The address is null when the host is no literal, which gives false.
    return address && g_inet_address_get_is_loopback(address);
}

}  // namespace vantor
