/*
 * Parses HTML with gumbo and walks the tree once, adding a text finding for whatever falls outside
 * fixed rules. inertness_findings builds the page to parse and hands the document node to Checker,
 * whose node() recurses depth first, so findings come in document order. Attribute URLs and
 * url(...) targets in CSS share one path: trimmed_url normalizes them, then image_allowed or
 * link_allowed decides. The whole_page rule loosens several of these checks at once, for a page's
 * own files, links and elements.
 */
#include "HtmlInertness.h"

#include <gumbo.h>

#include <set>

namespace vantor::test_html {

namespace {
// Folds ASCII letters only, independent of the locale; bytes of UTF-8 sequences pass through
// unchanged.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Normalizes a URL much as a browser does before it looks for the scheme, so that prefix tests see
// what the browser would act on. For example, "\n Java\tScript:x" becomes "javascript:x".
std::string trimmed_url(std::string_view url) {
    std::string out;
    for (char c : url)
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    // The explicit length 4 keeps the NUL in the set; built from the bare literal, the string
    // would end before it.
    auto first = out.find_first_not_of(std::string(" \f\v\0", 4));
    return first == std::string::npos ? std::string() : lowered(out.substr(first));
}

// Decides for anything fetched as an image: src, background and CSS url(). The data: types are a
// closed list, so "data:image/svg+xml" is refused in either mode.
bool image_allowed(std::string_view url, const InertnessRules& rules) {
    auto u = trimmed_url(url);
    if (u.starts_with("cid:")) return true;
    for (auto type : {"data:image/png", "data:image/gif", "data:image/jpeg", "data:image/jpg", "data:image/webp",
                      "data:image/bmp"})
        if (u.starts_with(type)) return true;
    if (rules.remote_images_allowed && (u.starts_with("http:") || u.starts_with("https:"))) return true;
    // A page's own files: a plain name beside it or in the render folder's assets (seen from a thread's folder
    // or from the render folder itself), no scheme.
    if (!rules.whole_page) return false;
    // One folder prefix is removed, then no separator may remain: "../assets/logo.png" becomes
    // "logo.png" and passes, while "../assets/a/b.png" leaves "a/b.png" and is refused. The same
    // test refuses "//host/x.png" and any unlisted scheme, because of the slash or colon.
    if (u.starts_with("../assets/")) u = u.substr(10);
    else if (u.starts_with("assets/")) u = u.substr(7);
    return !u.empty() && u.find_first_of(":/\\") == std::string::npos;
}

// A link needs one of the listed prefixes, so a relative or empty href is a finding too, even in a
// whole page.
bool link_allowed(std::string_view url, const InertnessRules& rules) {
    auto u = trimmed_url(url);
    if (rules.whole_page && u.starts_with("vantorattachment://")) return true;
    return u.starts_with("#") || u.starts_with("http:") || u.starts_with("https:") || u.starts_with("mailto:");
}

class Checker {
public:
    explicit Checker(const InertnessRules& rules) : rules_(rules) {}

    std::vector<std::string> findings;

    // Visits one node and then its subtree. Text, whitespace and comments end here; style text is
    // read from its parent element instead.
    void node(const GumboNode* node) {
        if (node->type == GUMBO_NODE_DOCUMENT) return children(node->v.document.children);
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) return;
        // gumbo stores a template in the same element member, with its content as children, so
        // mail inside a shadow root is checked like the rest.
        const auto& element = node->v.element;
        std::string name = element.tag == GUMBO_TAG_UNKNOWN ? "unknown" : gumbo_normalized_tagname(element.tag);
        // Separate from the name test below, so an <svg> gives two findings, "foreign element svg"
        // and "element svg", and its descendants in that namespace are reported one by one.
        if (element.tag_namespace != GUMBO_NAMESPACE_HTML) findings.push_back("foreign element " + name);
        static const std::set<std::string> forbidden{
            "script", "iframe", "frame", "frameset", "object", "embed", "applet", "form", "input", "button",
            "select", "textarea", "meta", "base", "link", "svg", "math", "audio", "video", "source", "canvas",
            "template", "param", "noscript", "image", "portal", "dialog"};
        // An element recognised as the page's own is excused for its name, href, src and
        // http-equiv, but its other attributes are still checked.
        bool ours = rules_.whole_page && own_element(element, name);
        if (forbidden.contains(name) && !ours) findings.push_back("element " + name);
        if (name == "style") css(text_of(element), "style element");
        for (unsigned i = 0; i < element.attributes.length; ++i)
            attribute(element, name, *static_cast<const GumboAttribute*>(element.attributes.data[i]), ours);
        children(element.children);
    }

private:
    void children(const GumboVector& list) {
        for (unsigned i = 0; i < list.length; ++i) node(static_cast<const GumboNode*>(list.data[i]));
    }

    // Joins the direct text children. Whitespace nodes count as well, so the text reaches css()
    // with its spacing kept.
    static std::string text_of(const GumboElement& element) {
        std::string text;
        for (unsigned i = 0; i < element.children.length; ++i) {
            auto* child = static_cast<const GumboNode*>(element.children.data[i]);
            if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE) text += child->v.text.text;
        }
        return text;
    }

    // Returns null when the attribute is absent, which callers must tell apart from an empty
    // value. The pointer belongs to the parse tree.
    static const char* value_of(const GumboElement& element, const char* name) {
        auto* attr = gumbo_get_attribute(&element.attributes, name);
        return attr ? attr->value : nullptr;
    }

    // Recognises the few otherwise forbidden elements a whole page may hold. Values are compared
    // exactly, so "./reader.js" does not match.
    bool own_element(const GumboElement& element, const std::string& name) {
        if (name == "script") {
            auto* src = value_of(element, "src");
            // Requiring no children keeps inline code out of the excused script tag.
            return src && std::string_view(src) == "reader.js" && element.children.length == 0;
        }
        if (name == "link") {
            auto* href = value_of(element, "href");
            return href && std::string_view(href) == "reader.css";
        }
        // A message's box holds the mail in a declarative shadow root (the sanitiser keeps no template).
        if (name == "template") {
            auto* mode = value_of(element, "shadowrootmode");
            return mode && std::string_view(mode) == "open" && element.attributes.length == 1;
        }
        if (name == "meta") {
            auto* equiv = value_of(element, "http-equiv");
            // A meta with another http-equiv, such as refresh, falls through to the charset test,
            // where the attribute count of one turns it down.
            if (equiv && lowered(equiv) == "content-security-policy") return true;
            return value_of(element, "charset") && element.attributes.length == 1;
        }
        return false;
    }

    // Searches the text without parsing CSS, so a listed word counts wherever it stands:
    // "scroll-behavior" is reported for "behavior".
    void css(std::string_view text, const std::string& where) {
        auto low = lowered(text);
        for (auto word : {"@import", "expression", "javascript:", "vbscript:", "behavior", "binding", "image-set"})
            if (low.find(word) != std::string::npos) findings.push_back(where + " has " + word);
        for (std::size_t at = low.find("url("); at != std::string::npos; at = low.find("url(", at + 4)) {
            auto end = low.find(')', at);
            // Takes what lies between "url(" and the next ")", or the rest of the text when none
            // follows. In url("cid:a"), at is 0 and end is 11, so 7 characters from index 4 are
            // taken, and dropping the quotes leaves cid:a.
            auto target = std::string(low.substr(at + 4, end == std::string::npos ? std::string::npos : end - at - 4));
            std::erase_if(target, [](char c) { return c == '"' || c == '\'' || c == ' '; });
            if (!image_allowed(target, rules_)) findings.push_back(where + " loads " + target);
        }
    }

    void attribute(const GumboElement& element, const std::string& tag, const GumboAttribute& attr, bool ours) {
        std::string name = lowered(attr.name);
        std::string_view value = attr.value;
        // Not excused by ours: an onload on the page's own script is still a finding.
        if (name.starts_with("on")) findings.push_back("handler " + name + " on " + tag);
        if (name == "style") css(value, "style attribute");
        // These names are reported whatever their value. The match is on the full name, so data-*
        // attributes do not count as "data".
        if (name == "srcset" || name == "formaction" || name == "action" || name == "xlink:href" ||
            name == "dynsrc" || name == "lowsrc" || name == "poster" || name == "data")
            findings.push_back("attribute " + name + " on " + tag);
        if (name == "href" && !ours && !link_allowed(value, rules_)) findings.push_back("link " + std::string(value));
        if ((name == "src" || name == "background") && !ours && !image_allowed(value, rules_))
            findings.push_back("source " + std::string(value));
        if (name == "http-equiv" && !ours) findings.push_back("http-equiv on " + tag);
        (void)element;
    }

    const InertnessRules& rules_;
};
}  // namespace

// A fragment is wrapped so that the parser treats it as body content; a whole page is parsed as it
// stands, with its own doctype and head.
std::vector<std::string> inertness_findings(std::string_view html, const InertnessRules& rules) {
    std::string page = rules.whole_page ? std::string(html)
                                        : "<!DOCTYPE html><html><body><div>" + std::string(html) + "</div></body></html>";
    // The tree points into page, which therefore has to outlive it.
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
    Checker checker(rules);
    checker.node(output->document);
    // The findings own their strings, so the tree can go before they are returned.
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return std::move(checker.findings);
}

}  // namespace vantor::test_html
