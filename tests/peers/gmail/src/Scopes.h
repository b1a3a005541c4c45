// The OAuth scopes each call needs, as Google's reference lists them.
#pragma once

#include "HttpTypes.h"

#include <string>
#include <string_view>

namespace vantor::testpeer {

// Does a token granted `granted` (blank-separated) cover the call `method` (a route name such as
// "messages.get")? Calls without a listed scope need none.
bool scope_allows(std::string_view granted, const std::string& method, const PeerRequest& req);
// Whether `granted` holds `scope`, taking the short forms "email" and "profile" for their URLs.
bool has_scope(std::string_view granted, std::string_view scope);

}  // namespace vantor::testpeer
