#pragma once
#include <string>

namespace vantor {

// The content rules of a page view: every load is blocked except those of the page scheme (and, when allowed,
// remote images over http and https). WebKit applies them before a request leaves, so a blocked load never
// reaches the network.
std::string page_load_rules(bool allow_remote_images);

// The Content-Security-Policy header every page of the scheme is served with, on top of the page's own.
std::string page_security_policy(bool allow_remote_images);

}  // namespace vantor
