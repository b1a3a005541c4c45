// The peer's own request and response types: the HTTP front end and the batch endpoint both
// hand requests to the same dispatcher in these terms.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantor::testpeer {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct PeerRequest {
    std::string method;
    std::string path;   // decoded, without the query
    std::string query;  // raw, without '?'
    HeaderList params;  // decoded query parameters in order
    HeaderList headers;
    std::string body;
    bool in_batch = false;

    std::string header(const std::string& name) const;  // "" when missing
    std::optional<std::string> param(const std::string& name) const;
    std::vector<std::string> params_named(const std::string& name) const;
    // Form fields of an application/x-www-form-urlencoded body, else of the query.
    std::optional<std::string> form(const std::string& name) const;

    // Fills path, query and params from a request target such as "/a/b?x=1".
    void set_target(const std::string& target);
};

struct PeerResponse {
    int status = 200;
    HeaderList headers;
    std::string content_type = "application/json; charset=UTF-8";
    std::string body;
    bool drop = false;  // close the connection without an answer
};

std::string status_text(int status);

}  // namespace vantor::testpeer
