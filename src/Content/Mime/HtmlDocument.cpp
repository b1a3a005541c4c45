/*
 * Wraps libxml2's HTML parser and writer: parse builds the tree, the accessors read or change it,
 * and serialized writes it back. The document owns the tree, and the nodes that images hands out
 * are bare pointers into it, so they must not outlive it. Text and images are both gathered by one
 * loop that follows the tree's own links instead of recursing. libxml2 keeps its last error
 * outside the document, which is why parsing and writing each reset it before they start.
 */
#include "HtmlDocument.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>

#include <cstring>

namespace vantor {

namespace {

constexpr std::string_view html_domain = "HTML";

// Reads what libxml2 recorded last, so the caller must have reset it before its own call or an
// older error could be reported. With nothing recorded, the code is -1 and the fallback is the
// text.
CVTError last_error(const char* fallback) {
    const xmlError* error = xmlGetLastError();
    std::string text = error && error->message ? error->message : fallback;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return CVTError::platform(html_domain, error ? error->code : -1, text);
}

// Ignores case, so "IMG" and "img" are the same element; a node without a name matches nothing.
bool is_named(const xmlNode* node, const char* name) {
    return node->name && xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// Elements whose text is never shown.
bool is_hidden(const xmlNode* node) {
    return is_named(node, "script") || is_named(node, "style") || is_named(node, "head") || is_named(node, "template");
}

// Elements that start a line of their own: their edges separate words even where the markup has no blank.
bool is_block(const xmlNode* node) {
    static constexpr const char* blocks[] = {"p", "div", "br", "li", "ul", "ol", "table", "tr", "td", "th",
                                             "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "pre", "hr",
                                             "section", "article", "header", "footer", "dl", "dt", "dd", "body"};
    for (const char* name : blocks)
        if (is_named(node, name)) return true;
    return false;
}

// Walks the tree without recursion (mail HTML can nest deeply): `enter` answers whether to go into an
// element's children, `leave` is called once the element is done.
template <class Enter, class Leave>
void walk(xmlNode* root, Enter enter, Leave leave) {
    xmlNode* node = root;
    while (node) {
        // When enter refuses or there are no children, the loop goes straight on to the next
        // sibling. leave is then not called for this node: an empty br gets its blank from enter
        // alone.
        if (enter(node) && node->children) {
            node = node->children;
            continue;
        }
        // Climbs until a node has a next sibling, calling leave for each parent whose children are
        // now all done. Stopping at root keeps the walk inside the subtree it was given.
        while (node && node != root && !node->next) {
            node = node->parent;
            leave(node);
        }
        if (!node || node == root) break;
        node = node->next;
    }
}

// Adds a blank at block edges and leaves the surplus to collapsed: "<p>a</p><p>b</p>" ends as "a
// b", while "<b>a</b>b" stays "ab" because b is not a block.
void collect_text(xmlNode* root, std::string& out) {
    walk(
        root,
        [&](xmlNode* node) {
            if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
                if (node->content) out += reinterpret_cast<const char*>(node->content);
                return false;
            }
            if (node->type != XML_ELEMENT_NODE || is_hidden(node)) return false;
            if (is_block(node)) out += ' ';
            return true;
        },
        [&](xmlNode* node) {
            if (node->type == XML_ELEMENT_NODE && is_block(node)) out += ' ';
        });
}

// Goes into every element, also those whose text collect_text treats as hidden. Nodes are pushed
// on entry, which gives document order.
void collect_images(xmlNode* root, std::vector<xmlNode*>& out) {
    walk(
        root,
        [&](xmlNode* node) {
            if (node->type != XML_ELEMENT_NODE) return false;
            if (is_named(node, "img")) out.push_back(node);
            return true;
        },
        [](xmlNode*) {});
}

std::string collapsed(const std::string& text) {
    std::string out;
    bool blank = false;
    for (unsigned char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            // The blank is only remembered, and written when another character follows. Leading
            // blanks find out empty and trailing ones are never written: "  a \n b " becomes "a
            // b".
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += static_cast<char>(c);
    }
    return out;
}

}  // namespace

void HtmlDocument::Free::operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }

std::expected<HtmlDocument, CVTError> HtmlDocument::parse(std::string_view html) {
    xmlResetLastError();
    // The parser takes its length as an int, so a larger size would not survive the cast below.
    if (html.size() > static_cast<std::size_t>(INT32_MAX))
        return std::unexpected(CVTError::platform(html_domain, -1, "document too large"));
    // An empty text is an empty document (the parser itself refuses it).
    std::string_view input = html.empty() ? std::string_view("<html></html>") : html;
    // The given encoding takes precedence over a charset named in the page, so callers must pass
    // UTF-8. The flags keep the parser from printing its complaints and from loading anything over
    // the network.
    xmlDoc* doc = htmlReadMemory(input.data(), static_cast<int>(input.size()), nullptr, "UTF-8",
                                 HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (!doc) return std::unexpected(last_error("cannot parse html"));
    HtmlDocument document;
    // From here the tree is freed with the document, and moving the document leaves its node
    // pointers valid.
    document.doc_.reset(doc);
    return document;
}

std::string HtmlDocument::text() const {
    std::string raw;
    collect_text(xmlDocGetRootElement(doc_.get()), raw);
    return collapsed(raw);
}

// A document without a root element gives an empty list. The nodes can be changed even though the
// method is const, and linking relies on that to rewrite sources.
std::vector<xmlNode*> HtmlDocument::images() const {
    std::vector<xmlNode*> images;
    collect_images(xmlDocGetRootElement(doc_.get()), images);
    return images;
}

// None means the attribute is absent; an attribute that is present but empty gives an empty
// string.
std::optional<std::string> HtmlDocument::attribute(xmlNode* element, const char* name) {
    xmlChar* value = xmlGetProp(element, reinterpret_cast<const xmlChar*>(name));
    if (!value) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(value));
    // xmlGetProp returns a copy that the caller owns, so it is released once the string has taken
    // its content.
    xmlFree(value);
    return text;
}

// Replaces the attribute or adds it if absent. libxml2 copies both strings, so they need not
// outlive the call.
void HtmlDocument::set_attribute(xmlNode* element, const char* name, const std::string& value) {
    xmlSetProp(element, reinterpret_cast<const xmlChar*>(name), reinterpret_cast<const xmlChar*>(value.c_str()));
}

std::expected<std::string, CVTError> HtmlDocument::serialized() const {
    xmlResetLastError();
    // An output without encoder keeps UTF-8 as it is; the document writer would turn every non-ASCII character
    // into a character reference unless the page names its charset.
    std::unique_ptr<xmlOutputBuffer, decltype(&xmlOutputBufferClose)> out(xmlAllocOutputBuffer(nullptr),
                                                                           xmlOutputBufferClose);
    if (!out) return std::unexpected(last_error("cannot write html"));
    // The final 0 turns formatting off, so no indentation is added that could show up as blanks in
    // the text.
    htmlDocContentDumpFormatOutput(out.get(), doc_.get(), "UTF-8", 0);
    // Flushed before the error check and the read, so that both see the finished output.
    xmlOutputBufferFlush(out.get());
    if (out->error != 0) return std::unexpected(CVTError::platform(html_domain, out->error, "cannot write html"));
    // The content belongs to the buffer, which is closed on return, so it is copied with its
    // explicit size.
    return std::string(reinterpret_cast<const char*>(xmlOutputBufferGetContent(out.get())), xmlOutputBufferGetSize(out.get()));
}

}  // namespace vantor
