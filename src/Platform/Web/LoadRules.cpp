/*
 * Writes the two layers that limit what a page loads: WebKit content rules and a
 * Content-Security-Policy. A remote image needs both to allow it, so callers must pass both the
 * same switch.
 */
#include "LoadRules.h"

#include <nlohmann/json.hpp>

#include "PagePath.h"

namespace vantor {

std::string page_load_rules(bool allow_remote_images) {
    using nlohmann::json;
    // Order matters: the first rule blocks everything, and the later ones lift that block for what
    // they match.
    auto rules = json::array({
        {{"trigger", {{"url-filter", ".*"}}}, {"action", {{"type", "block"}}}},
        {{"trigger", {{"url-filter", "^" + std::string(page_scheme) + ":"}}},
         {"action", {{"type", "ignore-previous-rules"}}}},
    });
    if (allow_remote_images)
        rules.push_back({{"trigger", {{"url-filter", "^https?://"}, {"resource-type", {"image"}}}},
                         {"action", {{"type", "ignore-previous-rules"}}}});
    return rules.dump();
}

std::string page_security_policy(bool allow_remote_images) {
    std::string self(page_scheme);
    self += ":";
    return "default-src 'none'; script-src " + self + "; style-src " + self + " 'unsafe-inline'; img-src " + self +
           " data:" + (allow_remote_images ? " https: http:" : "") + "; font-src " + self +
           "; object-src 'none'; frame-src 'none'; child-src 'none'; form-action 'none'; base-uri 'none'";
}

}  // namespace vantor
