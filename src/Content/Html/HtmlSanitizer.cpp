/*
 * Parses mail HTML with Gumbo and writes new HTML from the tree, so that of the mail's own markup
 * just the listed tags, the listed attributes and what the CSS and URL filters return reach the
 * output. sanitize_mail_html checks size and estimated nesting, parses into an arena, picks the
 * blocks to leave out if asked, and has a Writer walk the tree once. The tree lies in the arena
 * and the left-out set points into it, so the arena must outlive both. The first failure stops the
 * walk, and its error is returned instead of partial output.
 */
#include "HtmlSanitizer.h"

#include <gumbo.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Content/Html/MailCss.h"
#include "Content/Html/MailUrls.h"
#include "Content/Html/NestingEstimate.h"

namespace vantor {

namespace {

// Gumbo frees its tree recursively, which deep mail could overflow, so the tree is let go in one flat pass
// instead; and a parse makes thousands of small allocations, so they come from an arena rather than one malloc
// and one bookkeeping entry each. Freed small blocks go to a free list of their size class and are used again,
// so a parse that allocates and frees over and over holds no more than it has live at once (plus the rounding
// up to a class); large blocks are malloc'd and freed as they come, linked in a list for the final pass.
class ParseArena {
public:
    ParseArena() = default;
    // A copy would free the same chunks twice, and Gumbo keeps this object's address as its
    // userdata.
    ParseArena(const ParseArena&) = delete;
    ParseArena& operator=(const ParseArena&) = delete;
    ~ParseArena() {
        // The next pointer is read before the block that holds it is freed. Small blocks need no
        // visit of their own, as they lie inside the chunks.
        for (Chunk* chunk = chunks_; chunk;) std::free(std::exchange(chunk, chunk->next));
        for (Large* large = large_; large;) std::free(std::exchange(large, large->next));
    }

    // Static, with the signature Gumbo calls; self is the arena that was passed as userdata.
    static void* allocate(void* self, std::size_t size) { return static_cast<ParseArena*>(self)->take(size); }
    static void deallocate(void* self, void* block) {
        if (block) static_cast<ParseArena*>(self)->give_back(block);
    }

private:
    // The strictest alignment of the ordinary types, so a block can hold any of them. Headers are
    // padded to it, which keeps the bytes after a header aligned as well.
    static constexpr std::size_t k_align = alignof(std::max_align_t);
    // Classes of k_align steps up to k_step_limit, then doubling up to k_small_limit.
    static constexpr std::size_t k_step_limit = 256;
    static constexpr std::size_t k_small_limit = 4096;
    // With an alignment of 16 this is 256 / 16 = 16 step classes plus 4 doubled ones, 20 in all.
    // The 4 has to follow k_small_limit, or class_of could give an index past the end of free_.
    static constexpr std::size_t k_classes = k_step_limit / k_align + 4;  // 512, 1024, 2048, 4096
    // Must have room for the Chunk link and the largest small block with its header: take does not
    // test the size again after it gets a new chunk.
    static constexpr std::size_t k_chunk = 64 * 1024;
    // Can't be an index of free_, so the header alone tells give_back which kind of block it has.
    static constexpr std::size_t k_large_class = std::size_t(-1);

    // Every block is preceded by its header: the class of a small block, or k_large_class.
    struct alignas(k_align) Header {
        std::size_t size_class;
    };
    // Laid over the first bytes of a freed block, so the free lists take no memory of their own.
    // Even the smallest class has room for the pointer.
    struct Free {
        Free* next;
    };
    struct alignas(k_align) Chunk {
        Chunk* next;
    };
    // The header comes last and ends where the caller's bytes begin, so give_back finds it
    // directly before the block, just as with a small one.
    struct alignas(k_align) Large {
        Large* next;
        Large* previous;
        Header header;
    };

    // With an alignment of 16, sizes 1 to 16 give class 0, 17 gives 1 and 256 gives 15; 257 to 512
    // give 16, and 600 gives 17, since the bound goes from 512 to 1024. Zero is taken apart
    // because size - 1 would wrap around. The size must not be above k_small_limit.
    static std::size_t class_of(std::size_t size) {
        if (size <= k_step_limit) return size == 0 ? 0 : (size - 1) / k_align;
        std::size_t index = k_step_limit / k_align;
        for (std::size_t bound = 2 * k_step_limit; bound < size; bound *= 2) ++index;
        return index;
    }
    // The bytes a class holds, the counterpart of class_of. With an alignment of 16, class 1 holds
    // 2 * 16 = 32, class 16 holds 256 << 1 = 512 and class 19 holds 256 << 4 = 4096.
    static std::size_t class_size(std::size_t size_class) {
        std::size_t steps = k_step_limit / k_align;
        if (size_class < steps) return (size_class + 1) * k_align;
        return k_step_limit << (size_class - steps + 1);
    }

    void* take(std::size_t size) {
        if (size > k_small_limit) return take_large(size);
        std::size_t size_class = class_of(size);
        // A reused block still carries the header written when it was first cut, and its class has
        // not changed.
        if (Free* block = free_[size_class]) {
            free_[size_class] = block->next;
            return block;
        }
        std::size_t whole = sizeof(Header) + class_size(size_class);
        // The end of the old chunk is given up until the arena is destroyed; it is shorter than
        // one header and the block asked for.
        if (whole > left_) {
            auto* chunk = static_cast<Chunk*>(std::malloc(k_chunk));
            // Running out of memory ends the process here, so the parser is never handed a null
            // block.
            if (!chunk) std::abort();
            chunk->next = chunks_;
            chunks_ = chunk;
            next_ = reinterpret_cast<std::byte*>(chunk + 1);
            left_ = k_chunk - sizeof(Chunk);
        }
        auto* header = reinterpret_cast<Header*>(next_);
        header->size_class = size_class;
        // whole is a multiple of k_align, so the next header is aligned too.
        next_ += whole;
        left_ -= whole;
        return header + 1;
    }

    void* take_large(std::size_t size) {
        // Without this test the sum below could wrap to a small number, and malloc would give a
        // block far shorter than asked for.
        if (size > SIZE_MAX - sizeof(Large)) std::abort();
        auto* large = static_cast<Large*>(std::malloc(sizeof(Large) + size));
        if (!large) std::abort();
        large->header.size_class = k_large_class;
        large->previous = nullptr;
        large->next = large_;
        if (large_) large_->previous = large;
        large_ = large;
        return large + 1;
    }

    // The block must come from this arena, as the header in front of it is read without a check.
    void give_back(void* block) {
        auto* header = static_cast<Header*>(block) - 1;
        if (header->size_class != k_large_class) {
            auto* freed = static_cast<Free*>(block);
            freed->next = free_[header->size_class];
            free_[header->size_class] = freed;
            return;
        }
        auto* large = static_cast<Large*>(block) - 1;
        // A block without a previous one is the head of the list, so large_ itself has to move on.
        if (large->previous) large->previous->next = large->next;
        else large_ = large->next;
        if (large->next) large->next->previous = large->previous;
        std::free(large);
    }

    // One list per size class, last freed first used.
    std::array<Free*, k_classes> free_{};
    Chunk* chunks_ = nullptr;
    Large* large_ = nullptr;
    // The uncut end of the newest chunk. Starting with nothing left makes the first small request
    // fetch a chunk.
    std::byte* next_ = nullptr;
    std::size_t left_ = 0;
};

// keep writes the tag and its children, unwrap writes the children alone, and drop writes neither.
enum class Treatment { keep, unwrap, drop };

Treatment treatment_of(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_A: case GUMBO_TAG_ABBR: case GUMBO_TAG_ACRONYM: case GUMBO_TAG_ADDRESS:
        case GUMBO_TAG_ARTICLE: case GUMBO_TAG_ASIDE: case GUMBO_TAG_B: case GUMBO_TAG_BDI: case GUMBO_TAG_BDO:
        case GUMBO_TAG_BIG: case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_BR: case GUMBO_TAG_CAPTION:
        case GUMBO_TAG_CENTER: case GUMBO_TAG_CITE: case GUMBO_TAG_CODE: case GUMBO_TAG_COL:
        case GUMBO_TAG_COLGROUP: case GUMBO_TAG_DD: case GUMBO_TAG_DEL: case GUMBO_TAG_DETAILS:
        case GUMBO_TAG_DFN: case GUMBO_TAG_DIV: case GUMBO_TAG_DL: case GUMBO_TAG_DT: case GUMBO_TAG_EM:
        case GUMBO_TAG_FIGCAPTION: case GUMBO_TAG_FIGURE: case GUMBO_TAG_FONT: case GUMBO_TAG_FOOTER:
        case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5:
        case GUMBO_TAG_H6: case GUMBO_TAG_HEADER: case GUMBO_TAG_HR: case GUMBO_TAG_I: case GUMBO_TAG_IMG:
        case GUMBO_TAG_INS: case GUMBO_TAG_KBD: case GUMBO_TAG_LI: case GUMBO_TAG_MAIN: case GUMBO_TAG_MARK:
        case GUMBO_TAG_OL: case GUMBO_TAG_P: case GUMBO_TAG_PRE: case GUMBO_TAG_Q: case GUMBO_TAG_RP:
        case GUMBO_TAG_RT: case GUMBO_TAG_RUBY: case GUMBO_TAG_S: case GUMBO_TAG_SAMP: case GUMBO_TAG_SECTION:
        case GUMBO_TAG_SMALL: case GUMBO_TAG_SPAN: case GUMBO_TAG_STRIKE: case GUMBO_TAG_STRONG:
        case GUMBO_TAG_STYLE: case GUMBO_TAG_SUB: case GUMBO_TAG_SUMMARY: case GUMBO_TAG_SUP:
        case GUMBO_TAG_TABLE: case GUMBO_TAG_TBODY: case GUMBO_TAG_TD: case GUMBO_TAG_TFOOT: case GUMBO_TAG_TH:
        case GUMBO_TAG_THEAD: case GUMBO_TAG_TIME: case GUMBO_TAG_TR: case GUMBO_TAG_TT: case GUMBO_TAG_U:
        case GUMBO_TAG_UL: case GUMBO_TAG_VAR: case GUMBO_TAG_WBR:
            return Treatment::keep;
        // Whatever could run, load, submit, frame, redirect or reach outside the page goes with its content.
        case GUMBO_TAG_SCRIPT: case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_IFRAME: case GUMBO_TAG_FRAME:
        case GUMBO_TAG_FRAMESET: case GUMBO_TAG_NOFRAMES: case GUMBO_TAG_OBJECT: case GUMBO_TAG_EMBED:
        case GUMBO_TAG_APPLET: case GUMBO_TAG_PARAM: case GUMBO_TAG_NOEMBED: case GUMBO_TAG_TEMPLATE:
        case GUMBO_TAG_META: case GUMBO_TAG_BASE: case GUMBO_TAG_LINK: case GUMBO_TAG_TITLE: case GUMBO_TAG_SVG:
        case GUMBO_TAG_MATH: case GUMBO_TAG_AUDIO: case GUMBO_TAG_VIDEO: case GUMBO_TAG_SOURCE:
        case GUMBO_TAG_TRACK: case GUMBO_TAG_CANVAS: case GUMBO_TAG_INPUT: case GUMBO_TAG_BUTTON:
        case GUMBO_TAG_SELECT: case GUMBO_TAG_TEXTAREA: case GUMBO_TAG_OPTION: case GUMBO_TAG_OPTGROUP:
        case GUMBO_TAG_DATALIST: case GUMBO_TAG_KEYGEN: case GUMBO_TAG_OUTPUT: case GUMBO_TAG_MENUITEM:
        case GUMBO_TAG_BGSOUND: case GUMBO_TAG_ISINDEX: case GUMBO_TAG_XMP:
        case GUMBO_TAG_IMAGE:
            return Treatment::drop;
        // Tags in neither list, such as html, body and form or ones Gumbo does not know, lose the
        // tag itself while their text stays readable.
        default:
            return Treatment::unwrap;
    }
}

// The kept elements that have no end tag in HTML. A void tag added to the kept list belongs here
// too, or open_element would write an end tag for it.
bool is_void(GumboTag tag) {
    return tag == GUMBO_TAG_BR || tag == GUMBO_TAG_HR || tag == GUMBO_TAG_IMG || tag == GUMBO_TAG_WBR ||
           tag == GUMBO_TAG_COL;
}

// Presentational attributes that carry no URL and no script.
bool is_plain_attribute(std::string_view name) {
    // Compared exactly, since Gumbo gives attribute names in lower case. A name that is neither
    // here nor handled in Writer::attributes is left out, as id and the event handlers are.
    static constexpr std::array<std::string_view, 37> names{
        "dir", "lang", "title", "align", "valign", "width", "height", "bgcolor", "color", "face", "size", "border",
        "cellpadding", "cellspacing", "colspan", "rowspan", "span", "nowrap", "alt", "start", "type", "reversed",
        "headers", "scope", "abbr", "summary", "datetime", "open", "clear", "hspace", "vspace", "frame", "rules",
        "noshade", "compact", "char", "charoff"};
    for (auto plain : names)
        if (plain == name) return true;
    return false;
}

// The names of a class attribute, split at HTML white space.
std::vector<std::string_view> class_names(std::string_view value) {
    // The views point into value, which must outlive them. Runs of white space give no empty
    // names: " a  b " gives a and b.
    std::vector<std::string_view> names;
    std::size_t at = 0;
    while (at < value.size()) {
        auto start = value.find_first_not_of(" \t\n\r\f", at);
        if (start == std::string_view::npos) break;
        auto end = value.find_first_of(" \t\n\r\f", start);
        if (end == std::string_view::npos) end = value.size();
        names.push_back(value.substr(start, end - start));
        at = end;
    }
    return names;
}

// Class names the page itself uses start with "vr-": mail never takes them on.
std::string filtered_classes(std::string_view value) {
    // "vr-quote note  big" becomes "note big". When no name is left the result is empty, and the
    // caller writes no class attribute.
    std::string out;
    for (auto name : class_names(value)) {
        if (name.starts_with("vr-")) continue;
        if (!out.empty()) out += ' ';
        out += name;
    }
    return out;
}

// One of the simple selectors of the extracted blocks: ".class", "#id" or "tag[attribute=value]".
struct BlockSelector {
    enum class Kind { class_name, id, tag } kind = Kind::tag;
    std::string name;       // the class, the id or the tag
    std::string attribute;  // with a tag: the attribute that must hold value (none when empty)
    std::string value;
};

// The text must have one of the three forms, which is not checked. "div[type=cite]" gives the name
// div, the attribute type and the value cite.
BlockSelector parsed_selector(std::string_view text) {
    BlockSelector selector;
    if (text.starts_with('.') || text.starts_with('#')) {
        selector.kind = text.front() == '.' ? BlockSelector::Kind::class_name : BlockSelector::Kind::id;
        selector.name = text.substr(1);
        return selector;
    }
    // Without a bracket this is npos, and substr then takes the whole text as the tag.
    auto bracket = text.find('[');
    selector.name = text.substr(0, bracket);
    if (bracket != std::string_view::npos) {
        auto inside = text.substr(bracket + 1, text.find(']', bracket) - bracket - 1);
        auto equals = inside.find('=');
        selector.attribute = inside.substr(0, equals);
        selector.value = inside.substr(equals + 1);
    }
    return selector;
}

// Folds just A to Z, whatever the locale; other bytes, those of UTF-8 letters included, must be
// equal.
bool equal_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// As a browser matches: class names and ids ignore ASCII case only in quirks mode (as most mail is), a tag's
// name never minds case, and "type" is one of the attributes whose values never do.
bool matches(const BlockSelector& selector, const GumboElement& element, bool quirks) {
    auto same = [&](std::string_view a, std::string_view b, bool ignore_case) {
        return ignore_case ? equal_ascii_case(a, b) : a == b;
    };
    switch (selector.kind) {
        case BlockSelector::Kind::id: {
            auto* id = gumbo_get_attribute(&element.attributes, "id");
            return id && same(id->value, selector.name, quirks);
        }
        case BlockSelector::Kind::class_name: {
            auto* classes = gumbo_get_attribute(&element.attributes, "class");
            if (!classes) return false;
            for (auto name : class_names(classes->value))
                if (same(name, selector.name, quirks)) return true;
            return false;
        }
        case BlockSelector::Kind::tag: {
            // A tag selector matches HTML elements alone, while ids and classes are also compared
            // on SVG and MathML elements.
            if (element.tag_namespace != GUMBO_NAMESPACE_HTML ||
                !equal_ascii_case(gumbo_normalized_tagname(element.tag), selector.name))
                return false;
            if (selector.attribute.empty()) return true;
            auto* attribute = gumbo_get_attribute(&element.attributes, selector.attribute.c_str());
            return attribute && same(attribute->value, selector.value, selector.attribute == "type");
        }
    }
    return false;
}

// The first element in document order matching the selector, outside the head, template contents (no part of
// what the mail shows) and the blocks already taken out, or none.
const GumboNode* first_match(const GumboNode* document, const BlockSelector& selector, bool quirks,
                             const std::unordered_set<const GumboNode*>& taken_out) {
    // A stack of its own instead of recursion, so a deep tree costs heap memory and not call
    // stack.
    std::vector<const GumboNode*> pending{document};
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        // Stays null for text, comments and templates, so the walk does not enter them.
        const GumboVector* children = nullptr;
        if (node->type == GUMBO_NODE_DOCUMENT) {
            children = &node->v.document.children;
        } else if (node->type == GUMBO_NODE_ELEMENT) {
            const auto& element = node->v.element;
            if (element.tag == GUMBO_TAG_HEAD && element.tag_namespace == GUMBO_NAMESPACE_HTML) continue;
            // The whole block is skipped: what lies inside it is left out with it, so the selector
            // should find something elsewhere.
            if (taken_out.contains(node)) continue;
            // Tested before the children are pushed, so of two nested matches the outer one is
            // taken.
            if (matches(selector, element, quirks)) return node;
            children = &element.children;
        }
        if (!children) continue;
        // Pushed from last to first, so the first child is popped first and the walk keeps
        // document order.
        for (unsigned i = children->length; i-- > 0;) pending.push_back(static_cast<const GumboNode*>(children->data[i]));
    }
    return nullptr;
}

// Takes out at most one block per selector. The order of the selectors matters, because each
// search skips what the earlier ones found.
std::unordered_set<const GumboNode*> extracted_blocks(const GumboOutput& output) {
    std::unordered_set<const GumboNode*> found;
    // Limited quirks mode counts as no quirks here: browsers ignore the case of classes and ids in
    // full quirks mode alone.
    bool quirks = output.document->v.document.doc_type_quirks_mode == GUMBO_DOCTYPE_QUIRKS;
    for (const char* text : k_extracted_block_selectors)
        if (auto* node = first_match(output.document, parsed_selector(text), quirks, found)) found.insert(node);
    return found;
}

// Walks the tree by recursion through node, element, open_element and children, appending to out_.
// A false result means that error_ is set and the walk must stop, so callers pass it straight up.
// Used for one write, which moves the output away.
class Writer {
public:
    Writer(const SanitizeOptions& options, std::unordered_set<const GumboNode*> left_out)
        : options_(options), left_out_(std::move(left_out)) {}

    std::expected<std::string, SanitizeError> write(const GumboNode* root) {
        if (!node(root, 0)) return std::unexpected(error_);
        return std::move(out_);
    }

private:
    // Answers false so that a caller can record the error and stop in one return statement.
    bool fail(SanitizeFailure failure, std::string message) {
        error_ = {failure, std::move(message)};
        return false;
    }

    bool children(const GumboVector& list, int depth) {
        for (unsigned i = 0; i < list.length; ++i)
            if (!node(static_cast<const GumboNode*>(list.data[i]), depth)) return false;
        return true;
    }

    bool node(const GumboNode* node, int depth) {
        // Each level of the tree adds one to depth, so this also bounds the recursion; the check
        // before the parse works on an estimate.
        if (depth > k_sanitize_max_depth) return fail(SanitizeFailure::too_deep, "mail html nested too deeply");
        // Tested before a node is written, so the output can end above max_output by what is
        // appended after the last test.
        if (out_.size() > options_.max_output) return fail(SanitizeFailure::output_too_large, "mail html too large");
        switch (node->type) {
            case GUMBO_NODE_DOCUMENT: return children(node->v.document.children, depth + 1);
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_CDATA:
            // Gumbo has already decoded the entities, so the text is escaped again. CDATA comes
            // out as ordinary text.
            case GUMBO_NODE_WHITESPACE: append_escaped_html_text(out_, node->v.text.text); return true;
            case GUMBO_NODE_ELEMENT:
            // A block that is left out counts as success, and the walk goes on with its next
            // sibling. A template gets to element, where its tag has it dropped.
            case GUMBO_NODE_TEMPLATE: return left_out_.contains(node) || element(node->v.element, depth);
            case GUMBO_NODE_COMMENT: return true;
        }
        return true;
    }

    bool element(const GumboElement& element, int depth) {
        // Foreign content (SVG, MathML) is never kept, whatever its tag.
        auto treatment = element.tag_namespace == GUMBO_NAMESPACE_HTML ? treatment_of(element.tag) : Treatment::drop;
        if (treatment == Treatment::drop) return true;
        if (treatment == Treatment::unwrap) return children(element.children, depth + 1);
        // Handled before the general path, which would escape the CSS as text and pass it by the
        // filter.
        if (element.tag == GUMBO_TAG_STYLE) return style(element);
        // Just the outermost quote is folded: quotes inside it are written plainly while in_fold_
        // is set, and a later quote beside it gets a fold of its own.
        bool folds = options_.fold_quotes && !in_fold_ && is_quote(element);
        if (folds) {
            // The toggle's label is three bullet characters in UTF-8.
            out_ += "<details class=\"vr-quote\"><summary class=\"vr-quote-toggle\">\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"
                    "</summary>";
            in_fold_ = true;
        }
        bool written = open_element(element, depth);
        // The fold is closed after a failure too, which does no harm as write then returns the
        // error and not the output.
        if (folds) {
            out_ += "</details>";
            in_fold_ = false;
        }
        return written;
    }

    static bool is_quote(const GumboElement& element) {
        auto* type = gumbo_get_attribute(&element.attributes, "type");
        if (element.tag == GUMBO_TAG_BLOCKQUOTE && type && std::string_view(type->value) == "cite") return true;
        auto* id = gumbo_get_attribute(&element.attributes, "id");
        if (id && std::string_view(id->value) == "divRplyFwdMsg") return true;
        auto* classes = gumbo_get_attribute(&element.attributes, "class");
        if (!classes) return false;
        std::string_view value = classes->value;
        for (std::string_view quote : {"gmail_quote", "yahoo_quoted"}) {
            // The name must stand as a whole word between spaces or the ends of the value. In
            // "gmail_quote_x gmail_quote" the first hit is followed by "_" and fails, so the
            // search goes on one character later and finds the second.
            for (auto at = value.find(quote); at != std::string_view::npos; at = value.find(quote, at + 1)) {
                bool starts = at == 0 || value[at - 1] == ' ';
                bool ends = at + quote.size() == value.size() || value[at + quote.size()] == ' ';
                if (starts && ends) return true;
            }
        }
        return false;
    }

    bool open_element(const GumboElement& element, int depth) {
        // The name comes from Gumbo's own table and not from the mail's bytes, so it needs no
        // escaping.
        const char* name = gumbo_normalized_tagname(element.tag);
        out_ += '<';
        out_ += name;
        attributes(element);
        out_ += '>';
        if (is_void(element.tag)) return true;
        // The parser drops a line break right after <pre>; one written again keeps the text's own first break.
        if (element.tag == GUMBO_TAG_PRE && element.children.length > 0) {
            // If the mail has two line breaks after the tag, the parser drops one and the text
            // starts with the other. Writing one more gives two again, so the next parser also
            // leaves one.
            auto* first = static_cast<const GumboNode*>(element.children.data[0]);
            if ((first->type == GUMBO_NODE_TEXT || first->type == GUMBO_NODE_WHITESPACE) &&
                first->v.text.text[0] == '\n')
                out_ += '\n';
        }
        if (!children(element.children, depth + 1)) return false;
        out_ += "</";
        out_ += name;
        out_ += '>';
        return true;
    }

    // Joins the text of the element and writes what the filter returns; when it returns nothing,
    // the whole element is left out.
    bool style(const GumboElement& element) {
        std::string css;
        for (unsigned i = 0; i < element.children.length; ++i) {
            auto* child = static_cast<const GumboNode*>(element.children.data[i]);
            if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE) css += child->v.text.text;
        }
        auto kept = mail_css::filtered(css, options_.allow_remote_images);
        if (!kept) return true;
        // Written without escaping, because browsers do not decode entities inside a style
        // element.
        out_ += "<style>";
        out_ += *kept;
        out_ += "</style>";
        return true;
    }

    // The value is put in double quotes and escaped here, so callers pass it unescaped. The name
    // is written as it is and must be one of the known names.
    void attribute(std::string_view name, std::string_view value) {
        out_ += ' ';
        out_ += name;
        out_ += "=\"";
        append_escaped_html_attribute(out_, value);
        out_ += '"';
    }

    void attributes(const GumboElement& element) {
        for (unsigned i = 0; i < element.attributes.length; ++i) {
            auto* attr = static_cast<const GumboAttribute*>(element.attributes.data[i]);
            // Attributes with a namespace, such as xlink:href, are left out before their names are
            // compared.
            if (attr->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE) continue;
            std::string_view name = attr->name;
            // Already decoded by Gumbo, so the filters see the characters a browser would act on
            // and not their entities.
            std::string_view value = attr->value;
            if (is_plain_attribute(name)) {
                attribute(name, value);
            } else if (name == "class") {
                auto classes = filtered_classes(value);
                if (!classes.empty()) attribute(name, classes);
            } else if (name == "style") {
                // Importance goes before the check: taken out after it, it could join what the check saw split
                // ("ur!importantl(").
                auto css = options_.yield_inline_styles
                               ? mail_css::filtered(mail_css::without_importance(value), options_.allow_remote_images)
                               : mail_css::filtered(value, options_.allow_remote_images);
                if (css) attribute(name, *css);
            } else if (name == "href" && element.tag == GUMBO_TAG_A) {
                // What is written is the filter's result and not the mail's value. When it gives
                // none, the attribute is left out and the link's text stays.
                if (auto url = mail_urls::link(value)) attribute(name, *url);
            } else if (name == "cite") {
                if (auto url = mail_urls::link(value)) attribute(name, *url);
            } else if (name == "src" && element.tag == GUMBO_TAG_IMG) {
                // An image whose address is refused keeps its tag and its other attributes, so alt
                // text and size are still there.
                if (auto url = mail_urls::image(value, options_.allow_remote_images)) attribute(name, *url);
            } else if (name == "background") {
                if (auto url = mail_urls::image(value, options_.allow_remote_images)) attribute(name, *url);
            }
        }
    }

    // A reference, so the options must outlive the Writer.
    const SanitizeOptions& options_;
    std::unordered_set<const GumboNode*> left_out_;
    std::string out_;
    bool in_fold_ = false;
    SanitizeError error_{SanitizeFailure::parse_failed, {}};
};

}  // namespace

std::expected<std::string, SanitizeError> sanitize_mail_html(std::string_view html, const SanitizeOptions& options) {
    if (html.size() > options.max_input)
        return std::unexpected(SanitizeError{SanitizeFailure::too_large, "mail html too large"});
    // The parser's work grows with the depth of what is open, so mail deeper than any output could be is
    // refused before it is parsed.
    if (nesting_estimate(html, k_sanitize_max_depth) > k_sanitize_max_depth)
        return std::unexpected(SanitizeError{SanitizeFailure::too_deep, "mail html nested too deeply"});
    // gumbo_destroy_output is not called: the tree and output itself go with this object when the
    // function returns. It must therefore stay declared before the parse and live until the
    // writing is done.
    ParseArena allocations;
    GumboOptions gumbo = kGumboDefaultOptions;
    gumbo.allocator = &ParseArena::allocate;
    gumbo.deallocator = &ParseArena::deallocate;
    gumbo.userdata = &allocations;
    // Parse errors are not collected, as nothing here reads them.
    gumbo.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&gumbo, html.data(), html.size());
    if (!output || !output->document)
        return std::unexpected(SanitizeError{SanitizeFailure::parse_failed, "mail html could not be parsed"});
    // An empty set makes the Writer leave out nothing beyond what its own rules drop.
    auto left_out = options.extract_blocks ? extracted_blocks(*output) : std::unordered_set<const GumboNode*>{};
    // The result is a string with its own memory, so it stays valid after the arena and the tree
    // are gone.
    return Writer(options, std::move(left_out)).write(output->document);
}

}  // namespace vantor
