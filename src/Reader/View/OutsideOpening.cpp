/*
 * Rebuilds a mailto: link from its decoded parts, so that the result holds only the listed fields,
 * each escaped anew.
 */
#include "OutsideOpening.h"

#include <algorithm>
#include <array>

#include "Platform/Foundation/AsciiCase.h"
#include "Platform/Google/UrlCoding.h"

namespace vantor {

namespace {

// Addresses keep "@" and "," readable; anything else but unreserved characters is escaped.
std::string encoded_addresses(std::string_view text) {
    std::string out = percent_encode(text);
    // Each three-character escape shrinks to one character and the search goes on after it. An
    // escape typed in the text itself stays, since its "%" has become "%25".
    for (auto [escape, plain] : {std::pair{"%40", '@'}, std::pair{"%2C", ','}})
        for (auto at = out.find(escape); at != std::string::npos; at = out.find(escape, at + 1)) out.replace(at, 3, 1, plain);
    return out;
}

}  // namespace

std::optional<std::string> outside_mailto(std::string_view uri) {
    constexpr std::string_view scheme = "mailto:";
    if (uri.size() < scheme.size() || ascii_lower(uri.substr(0, scheme.size())) != scheme) return std::nullopt;
    auto rest = uri.substr(scheme.size());
    rest = rest.substr(0, rest.find('#'));
    auto question = rest.find('?');
    std::string out = "mailto:" + encoded_addresses(percent_decode(rest.substr(0, question)));
    if (question == std::string_view::npos) return out;
    static constexpr std::array<std::string_view, 5> kept{"to", "cc", "bcc", "subject", "body"};
    // Turns to '&' only once a field is written, so skipped fields leave no gap:
    // "MAILTO:a@b?attach=x&CC=c@d" becomes "mailto:a@b?cc=c@d".
    char separator = '?';
    for (const auto& [field, value] : decode_query(rest.substr(question + 1))) {
        auto name = ascii_lower(field);
        if (std::find(kept.begin(), kept.end(), name) == kept.end()) continue;
        out += separator;
        out += name + "=" + (name == "subject" || name == "body" ? percent_encode(value) : encoded_addresses(value));
        separator = '&';
    }
    return out;
}

}  // namespace vantor
