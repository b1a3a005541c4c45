#pragma once
#include <string>
#include <string_view>

namespace vantor {

// What the loopback listener makes of a request head it received: the request line only, since a redirect
// carries everything in its target ("GET /oauth2redirect?code=...&state=... HTTP/1.1").
struct RedirectRequest {
    enum class Kind { malformed, other_path, redirect };
    Kind kind = Kind::malformed;
    std::string query;  // of a redirect, as sent (still percent-encoded)
};

RedirectRequest read_redirect_request(std::string_view head, std::string_view redirect_path);

}  // namespace vantor
