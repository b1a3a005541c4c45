// A minimal libcurl client for the peer's tests: one request, no redirects followed.
#pragma once

#include <curl/curl.h>

#include <map>
#include <string>
#include <vector>

namespace vantor::testpeer::testing {

struct HttpResult {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
};

HttpResult http(const std::string& method, const std::string& url, const std::string& body = {},
                const std::vector<std::string>& headers = {});

}  // namespace vantor::testpeer::testing
