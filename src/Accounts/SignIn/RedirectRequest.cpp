/*
 * Splits the first line of an HTTP request head into method and target, and sorts the request into
 * the kinds the listener answers differently.
 */
#include "RedirectRequest.h"

namespace vantor {

RedirectRequest read_redirect_request(std::string_view head, std::string_view redirect_path) {
    std::string_view line = head.substr(0, head.find("\r\n"));
    auto first_space = line.find(' ');
    auto second_space = first_space == std::string_view::npos ? std::string_view::npos : line.find(' ', first_space + 1);
    if (second_space == std::string_view::npos || line.substr(0, first_space) != "GET") return {};
    std::string_view target = line.substr(first_space + 1, second_space - first_space - 1);
    auto question = target.find('?');
    // Without a question mark the whole target is compared: "/oauth2redirect" is a redirect with
    // an empty query, "/favicon.ico" another path.
    if (target.substr(0, question) != redirect_path) return {RedirectRequest::Kind::other_path, {}};
    std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    return {RedirectRequest::Kind::redirect, std::string(query)};
}

}  // namespace vantor
