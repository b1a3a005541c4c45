#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vantor {

struct UrlParts {
    std::string scheme;  // lower-case
    std::string host;    // lower-case, without brackets
    std::string origin;  // scheme://authority as written
    std::string target;  // path and query, "/" when empty
    int port = -1;       // as written; -1 when the URL gives none

    // The port the scheme implies when none is written (http 80, https 443).
    int effective_port() const;
    // Same scheme, host and port: where a credential meant for one may also go.
    bool same_origin(const UrlParts& other) const;
};
std::optional<UrlParts> split_url(std::string_view url);

// "localhost", or an address literal of 127.0.0.0/8 or ::1 (a host as split_url gives it, without brackets).
bool is_loopback_host(std::string_view host);

}  // namespace vantor
