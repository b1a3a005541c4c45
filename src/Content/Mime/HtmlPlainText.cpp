// The text/plain twin of a message's HTML, laid out as a plain-text reader expects it: lines where the page
// breaks them, a blank line around paragraphs, quoted blocks prefixed with ">", list items marked.
#include <libxml/tree.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "HtmlDocument.h"

namespace vantor {

namespace {

bool named(const xmlNode* node, const char* name) {
    return node->name && xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

bool named_any(const xmlNode* node, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (named(node, name)) return true;
    return false;
}

// Never shown, so never sent as text.
bool hidden(const xmlNode* node) { return named_any(node, {"script", "style", "head", "title", "template", "noscript"}); }

// Blocks a blank line sets apart.
bool paragraph(const xmlNode* node) {
    return named_any(node, {"p", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "ul", "ol", "dl", "pre", "table"});
}

// Blocks that start and end a line of their own.
bool block(const xmlNode* node) {
    return paragraph(node) ||
           named_any(node, {"div", "li", "tr", "dt", "dd", "hr", "section", "article", "header", "footer", "address",
                            "figure", "figcaption", "main", "nav", "aside", "center", "form", "fieldset", "body", "html"});
}

class PlainTextWriter {
public:
    void text(std::string_view content) {
        std::size_t i = 0;
        while (i < content.size()) {
            unsigned char c = static_cast<unsigned char>(content[i]);
            if (pre_ > 0 && c == '\n') {
                end_line(true);
                ++i;
                continue;
            }
            if (pre_ == 0 && (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f')) {
                space_ = !line_.empty();
                ++i;
                continue;
            }
            if (pre_ > 0 && c == '\r') {
                ++i;
                continue;
            }
            // The editor's zero-width spaces hold a caret's place; a no-break space is a space the user typed.
            if (content.substr(i, 3) == "\xE2\x80\x8B") {
                i += 3;
                continue;
            }
            if (content.substr(i, 2) == "\xC2\xA0") {
                put(" ");
                i += 2;
                continue;
            }
            put(content.substr(i, 1));
            ++i;
        }
    }
    void line_break() { end_line(true); }
    // Ends the line being written, if any: a block starts on a line of its own.
    void block_edge() { end_line(false); }
    void blank_line() {
        block_edge();
        if (lines_.empty() || bare(lines_.back())) return;
        blank_ = true;
        blank_marks_ = prefix();
    }
    void enter_quote() { ++depth_; }
    void leave_quote() {
        if (depth_ > 0) --depth_;
    }
    void enter_pre() { ++pre_; }
    void leave_pre() {
        if (pre_ > 0) --pre_;
    }
    void put(std::string_view piece) {
        if (line_.empty()) write_blank();
        if (space_ && !line_.empty()) line_ += ' ';
        space_ = false;
        line_ += piece;
    }
    // The lines with their quote marks, blank lines at both ends left out.
    std::string finish() {
        block_edge();
        std::size_t first = 0, last = lines_.size();
        while (first < last && bare(lines_[first])) ++first;
        while (last > first && bare(lines_[last - 1])) --last;
        std::string out;
        for (std::size_t i = first; i < last; ++i) {
            out += lines_[i];
            if (i + 1 < last) out += '\n';
        }
        return out;
    }

private:
    static bool bare(const std::string& line) { return line.find_first_not_of('>') == std::string::npos; }

    // Quotes nested deeper than any reader follows share one depth: the marks stay bounded.
    std::string prefix() const { return std::string(std::min<std::size_t>(depth_, 16), '>'); }

    void write_blank() {
        if (!blank_) return;
        blank_ = false;
        lines_.push_back(blank_marks_);
    }
    void end_line(bool even_empty) {
        space_ = false;
        if (line_.empty() && !even_empty) return;
        if (line_.empty()) write_blank();
        std::string marks = prefix();
        lines_.push_back(line_.empty() ? marks : marks.empty() ? line_ : marks + " " + line_);
        line_.clear();
    }

    std::vector<std::string> lines_;
    std::string line_;
    std::size_t depth_ = 0;
    int pre_ = 0;
    bool space_ = false;
    bool blank_ = false;
    std::string blank_marks_;  // the quote marks where the blank line was asked for
};

struct ListState {
    bool ordered = false;
    int next = 1;
};

}  // namespace

std::string HtmlDocument::plain_text() const {
    PlainTextWriter out;
    std::vector<ListState> lists;
    xmlNode* root = xmlDocGetRootElement(doc_.get());

    auto enter = [&](xmlNode* node) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content) out.text(reinterpret_cast<const char*>(node->content));
            return false;
        }
        if (node->type != XML_ELEMENT_NODE || hidden(node)) return false;
        if (named(node, "br")) {
            out.line_break();
            return false;
        }
        if (named(node, "img")) {
            if (auto alt = attribute(node, "alt")) out.text(*alt);
            return false;
        }
        if (named(node, "hr")) {
            out.block_edge();
            out.put("----");
            out.block_edge();
            return false;
        }
        if (paragraph(node)) out.blank_line();
        else if (block(node)) out.block_edge();
        if (named(node, "blockquote")) out.enter_quote();
        if (named(node, "pre")) out.enter_pre();
        if (named(node, "ul") || named(node, "ol")) lists.push_back({named(node, "ol"), 1});
        if (named(node, "li")) {
            if (lists.empty() || !lists.back().ordered) out.put("- ");
            else out.put(std::to_string(lists.back().next++) + ". ");
        }
        if (named(node, "td") || named(node, "th")) out.text(" ");
        return true;
    };
    auto leave = [&](xmlNode* node) {
        if (node->type != XML_ELEMENT_NODE) return;
        if (named(node, "a")) {
            // A link whose words are not its address keeps the address beside them.
            auto href = attribute(node, "href").value_or("");
            bool web = href.rfind("http://", 0) == 0 || href.rfind("https://", 0) == 0;
            std::string words;
            if (xmlChar* content = xmlNodeGetContent(node)) {
                words = reinterpret_cast<const char*>(content);
                xmlFree(content);
            }
            if (web && words.find(href) == std::string::npos) {
                out.text(" ");
                out.put("<" + href + ">");
            }
        }
        // The block's last line ends inside it, with its own quote marks.
        if (block(node)) out.block_edge();
        if (named(node, "blockquote")) out.leave_quote();
        if (named(node, "pre")) out.leave_pre();
        if ((named(node, "ul") || named(node, "ol")) && !lists.empty()) lists.pop_back();
        if (paragraph(node)) out.blank_line();
    };

    // Without recursion: mail HTML can nest deeply.
    xmlNode* node = root;
    while (node) {
        bool inside = enter(node);
        if (inside && node->children) {
            node = node->children;
            continue;
        }
        if (inside) leave(node);
        while (node != root && !node->next) {
            node = node->parent;
            leave(node);
        }
        if (node == root) break;
        node = node->next;
    }
    return out.finish();
}

}  // namespace vantor
