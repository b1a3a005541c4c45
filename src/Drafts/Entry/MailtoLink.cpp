/*
 * Parses a mailto: link into the parameters of a new message. The link is checked for length and
 * scheme, its fragment is cut off, the path gives the first recipients, and the query fields add
 * further recipients, the subject and the body. Link text is untrusted input, so its size and
 * address count are limited and its body is escaped before it becomes HTML.
 */
#include "MailtoLink.h"

#include "Content/Html/HtmlEscape.h"
#include "Content/Parsing/AddressText.h"
#include "Platform/Foundation/AsciiCase.h"
#include "Platform/Google/UrlCoding.h"

namespace vantor {

namespace {

constexpr std::size_t longest_link = 64 * 1024;
constexpr std::size_t most_addresses = 100;

// The limit holds for the whole list across calls: with 60 addresses from the path and 60 from a
// "to" field, the last 20 are dropped. Entries that are no recipient mail are skipped and don't
// count.
void add_addresses(std::vector<CVTComposerAddress>& list, std::string_view text) {
    for (auto& address : parse_address_list(text, most_addresses)) {
        if (list.size() >= most_addresses) return;
        if (!is_recipient_mail(address.mail)) continue;
        list.emplace_back(std::move(address.mail), std::move(address.name));
    }
}

// A subject is one line: line breaks become spaces.
std::string one_line(std::string text) {
    for (auto& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

// The body's lines as the editor shows typed lines.
std::string body_html(std::string_view text) {
    std::string html;
    // The condition is <= so that a final line break still gives its empty line: "a\n" becomes a
    // div with "a" and one with a br.
    for (std::size_t start = 0; start <= text.size();) {
        auto end = text.find('\n', start);
        auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        html += "<div>" + (line.empty() ? std::string("<br>") : escape_html_text(line)) + "</div>";
        // The last line must end the loop here, since npos + 1 wraps to 0 and would start the text
        // over.
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return html;
}

}  // namespace

std::optional<CVTComposerInfoBag> composer_bag_for_mailto(std::string_view uri) {
    constexpr std::string_view scheme = "mailto:";
    if (uri.size() > longest_link || uri.size() < scheme.size() || ascii_lower(uri.substr(0, scheme.size())) != scheme)
        return std::nullopt;
    auto rest = uri.substr(scheme.size());
    rest = rest.substr(0, rest.find('#'));
    auto question = rest.find('?');
    CVTComposerInfoBag bag;
    add_addresses(bag.ci_to, percent_decode(rest.substr(0, question)));
    if (question == std::string_view::npos) return bag;
    // Address fields add up when repeated, while the first subject and the first body win.
    for (const auto& [field, value] : decode_query(rest.substr(question + 1))) {
        auto name = ascii_lower(field);
        if (name == "to") add_addresses(bag.ci_to, value);
        else if (name == "cc") add_addresses(bag.ci_cc, value);
        else if (name == "bcc") add_addresses(bag.ci_bcc, value);
        else if (name == "subject" && !bag.custom_subject) bag.custom_subject = one_line(value);
        else if (name == "body" && !bag.custom_html) bag.custom_html = body_html(value);
    }
    return bag;
}

}  // namespace vantor
