/*
 * Walks the markup once from left to right with a stack of the lower-case names of open elements,
 * and returns the greatest height that stack reached. Each '<' is taken as a comment, a
 * declaration, an end tag, a raw-text element, a start tag or plain text, and the index moves past
 * what was read. No tree is built, so the cost of deep nesting stays at one name per open element.
 */
#include "NestingEstimate.h"

#include <array>
#include <string>
#include <vector>

namespace vantor {

namespace {
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ends_name(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/' || c == '>'; }

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
    for (auto candidate : names)
        if (candidate == name) return true;
    return false;
}

bool leaves_nothing_open(std::string_view name) {
    return one_of(name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param",
                         "source", "track", "wbr", "keygen", "image", "p", "li", "dt", "dd", "option", "optgroup",
                         "tr", "td", "th", "thead", "tbody", "tfoot", "colgroup", "caption", "rb", "rt", "rp",
                         "head", "body", "html", "frame", "basefont", "bgsound", "menuitem"});
}

bool holds_raw_text(std::string_view name) {
    return one_of(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes",
                         "noscript"});
}

// Index just past the end of the tag that starts at `at` (quoted attribute values may hold '>').
std::size_t tag_end(std::string_view html, std::size_t at) {
    char quote = 0;
    for (std::size_t i = at; i < html.size(); ++i) {
        char c = html[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            // A quote opens a value only straight after '='. In <a title="x>y"> the inner '>' is
            // skipped, while the apostrophe in <a title=it's> is plain text and the tag ends at
            // its own '>'.
            if (i > 0 && html[i - 1] == '=') quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return html.size();
}

// The needle must already be in lower case, as only the HTML side is lowered.
std::size_t find_nocase(std::string_view html, std::string_view needle, std::size_t from) {
    for (std::size_t i = from; i + needle.size() <= html.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && lower(html[i + k]) == needle[k]) ++k;
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}
}  // namespace

std::size_t nesting_estimate(std::string_view html, std::size_t stop_at) {
    std::vector<std::string> open;
    std::size_t deepest = 0;
    std::size_t i = 0;
    std::string name;
    // One start tag adds at most one level, so the result never exceeds stop_at + 1; a result
    // above stop_at means the limit was passed, not the full depth.
    while (deepest <= stop_at) {
        i = html.find('<', i);
        if (i == std::string_view::npos || i + 1 >= html.size()) break;
        char next = html[i + 1];
        if (html.substr(i, 4) == "<!--") {
            auto end = html.find("-->", i + 4);
            if (end == std::string_view::npos) break;
            i = end + 3;
            continue;
        }
        if (next == '!' || next == '?') {
            i = tag_end(html, i + 2);
            continue;
        }
        bool closing = next == '/';
        std::size_t start = closing ? i + 2 : i + 1;
        // A '<' with no letter after it, as in "a < b", is text: step over this one character and
        // search on.
        if (start >= html.size() || !is_letter(html[start])) {
            ++i;
            continue;
        }
        name.clear();
        std::size_t k = start;
        while (k < html.size() && !ends_name(html[k])) name += lower(html[k++]);
        i = tag_end(html, k);
        if (closing) {
            // The search runs from the innermost element outwards. With div, span and b open,
            // "</div>" matches at depth 1 and drops all three; an end tag that matches nothing
            // leaves the stack as it is.
            for (std::size_t depth = open.size(); depth > 0; --depth)
                if (open[depth - 1] == name) {
                    open.resize(depth - 1);
                    break;
                }
            continue;
        }
        if (name == "plaintext") break;
        if (holds_raw_text(name)) {
            auto end = find_nocase(html, "</" + name, i);
            // The index stops on the end tag itself, which the next round reads as an ordinary
            // one. Without an end tag the rest of the input is raw text and the scan ends.
            i = end == std::string_view::npos ? html.size() : end;
            continue;
        }
        if (leaves_nothing_open(name)) continue;
        open.push_back(name);
        if (open.size() > deepest) deepest = open.size();
    }
    return deepest;
}

}  // namespace vantor
