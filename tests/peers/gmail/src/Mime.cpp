/*
 * Turns a raw mail message into a tree of parts and derives from it the texts used for previews
 * and searching. parse_message enters the recursive parse_part, which splits off and reads the
 * headers, then either cuts a multipart body into children or undoes a leaf's transfer encoding.
 * snippet, body_text and has_attachment walk the finished tree, and charsets are decoded only
 * there, so a leaf keeps its bytes in the sender's charset. No state is kept between calls.
 * Splitting works on views into the caller's buffer, which must outlive them.
 */
#include "Mime.h"

#include "Charset.h"
#include "Codec.h"

#include <cctype>

namespace vantor::testpeer::mime {

using codec::iequals;
using codec::lower;
using codec::trim;

// Both results are views into `raw`. Without an empty line the whole input is header and the body
// is empty.
std::pair<std::string_view, std::string_view> split_header_body(std::string_view raw) {
    // The header block ends at the first empty line.
    std::size_t pos = 0;
    while (pos < raw.size()) {
        std::size_t eol = raw.find('\n', pos);
        if (eol == std::string_view::npos) return {raw, {}};
        std::string_view line = raw.substr(pos, eol - pos);
        if (line.empty() || line == "\r") {
            // An empty first line means a part without headers, which then takes the default type.
            if (pos == 0) return {{}, raw.substr(eol + 1)};
            // The header block keeps its last line break, and the empty line goes to neither side:
            // "A: b\r\n\r\nhi" gives "A: b\r\n" and "hi".
            return {raw.substr(0, pos), raw.substr(eol + 1)};
        }
        pos = eol + 1;
    }
    return {raw, {}};
}

std::vector<Header> parse_headers(std::string_view block) {
    std::vector<Header> out;
    std::size_t pos = 0;
    while (pos < block.size()) {
        std::size_t eol = block.find('\n', pos);
        // A last line without a line break still counts; `pos` then moves past the end and stops
        // the loop.
        if (eol == std::string_view::npos) eol = block.size();
        std::string_view line = block.substr(pos, eol - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = eol + 1;
        if (line.empty()) continue;
        // "Subject: one\r\n two" becomes "one two". A blank-led line before any header has nothing
        // to join and is read as an ordinary line.
        if ((line[0] == ' ' || line[0] == '\t') && !out.empty()) {
            out.back().value += std::string(line);  // unfold: the line break goes, the blank stays
            continue;
        }
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) continue;  // not a header line
        std::string name = trim(line.substr(0, colon));
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        out.push_back({std::move(name), std::string(value)});
    }
    // Trailing blanks go only after all lines are joined, because a blank at the end of a folded
    // line lies inside the value.
    for (auto& h : out) {
        while (!h.value.empty() && (h.value.back() == ' ' || h.value.back() == '\t')) h.value.pop_back();
    }
    return out;
}

// The first header of that name wins; all_headers gives every one in message order.
std::optional<std::string> header(const std::vector<Header>& headers, std::string_view name) {
    for (const auto& h : headers)
        if (iequals(h.name, name)) return h.value;
    return std::nullopt;
}

std::vector<std::string> all_headers(const std::vector<Header>& headers, std::string_view name) {
    std::vector<std::string> out;
    for (const auto& h : headers)
        if (iequals(h.name, name)) out.push_back(h.value);
    return out;
}

namespace {

// Splits "a; b=c; d=\"e;f\"" at the semicolons outside quotes.
std::vector<std::string> split_params(std::string_view value) {
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        // An escaped pair is copied whole, so an escaped quote does not end the quoted text. The
        // backslash stays for unquote to remove.
        if (quoted && c == '\\' && i + 1 < value.size()) {
            cur += c;
            cur += value[++i];
            continue;
        }
        if (c == '"') quoted = !quoted;
        if (c == ';' && !quoted) {
            out.push_back(trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    // Pushed even when empty, so there is always a first item and header_value_main can call
    // front().
    out.push_back(trim(cur));
    return out;
}

std::string unquote(std::string_view v) {
    std::string s = trim(v);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
        std::string out;
        for (std::size_t i = 1; i + 1 < s.size(); ++i) {
            // A backslash just before the closing quote has nothing to escape and is kept.
            // Elsewhere it is dropped and the next character taken as it is, so \" becomes a plain
            // quote.
            if (s[i] == '\\' && i + 2 < s.size()) ++i;
            out += s[i];
        }
        return out;
    }
    return s;
}

}  // namespace

std::string header_value_main(std::string_view value) { return trim(split_params(value).front()); }

// Reads both the plain form and the RFC 2231 forms in one pass, starting after the main value at
// item 0.
std::optional<std::string> header_param(std::string_view value, std::string_view name) {
    auto items = split_params(value);
    std::optional<std::string> plain;
    std::string extended;
    bool have_extended = false;
    std::string want = lower(name);
    for (std::size_t i = 1; i < items.size(); ++i) {
        // The first '=' splits, so a quoted boundary may contain further ones. Items without '='
        // are ignored.
        std::size_t eq = items[i].find('=');
        if (eq == std::string::npos) continue;
        std::string key = lower(trim(std::string_view(items[i]).substr(0, eq)));
        std::string val = std::string(std::string_view(items[i]).substr(eq + 1));
        if (key == want) {
            plain = unquote(val);
        } else if (key.starts_with(want + "*")) {
            // RFC 2231: name*=charset'lang'%xx, or continuations name*0, name*1*...
            std::string_view rest = std::string_view(key).substr(want.size() + 1);
            // A trailing star marks a percent-encoded piece: "name*0*" is encoded and "name*0" is
            // literal text.
            bool encoded = !rest.empty() && rest.back() == '*';
            if (rest.empty()) encoded = true;  // "name*"
            std::string piece = unquote(val);
            if (encoded) {
                // Only the first piece carries the charset'lang' prefix. For
                // filename*=UTF-8''a%20b.txt the quotes are at 5 and 6, which leaves "a%20b.txt"
                // and, once decoded, "a b.txt".
                if (rest == "" || rest == "0*") {
                    std::size_t q1 = piece.find('\'');
                    std::size_t q2 = q1 == std::string::npos ? std::string::npos : piece.find('\'', q1 + 1);
                    if (q2 != std::string::npos) piece = piece.substr(q2 + 1);
                }
                piece = codec::url_decode(piece, false);
            }
            // Pieces are joined in the order they stand: name*0="long"; name*1="file" gives
            // "longfile".
            extended += piece;
            have_extended = true;
        }
    }
    // Senders often give both forms, with the plain one as a fallback for older readers, so the
    // extended one is preferred.
    if (have_extended) return extended;
    return plain;
}

namespace {

// Bounds the recursion of parse_part. A multipart at this depth is not split and stays a leaf with
// its whole body.
constexpr int kMaxDepth = 24;

std::string decode_transfer(std::string_view body, std::string_view encoding) {
    std::string enc = lower(trim(encoding));
    if (enc == "base64") return codec::base64_decode(body);
    if (enc == "quoted-printable") return codec::quoted_printable_decode(body);
    // 7bit, 8bit, binary, a missing encoding and unknown names all pass through unchanged.
    return std::string(body);
}

// The bodies between delimiter lines "--boundary"; the line break before a delimiter belongs to it.
std::vector<std::string_view> split_multipart(std::string_view body, const std::string& boundary) {
    std::vector<std::string_view> out;
    const std::string delim = "--" + boundary;
    std::size_t pos = 0;
    // Unset until the first delimiter, which is how the preamble before it is dropped.
    std::optional<std::size_t> part_start;
    while (pos <= body.size()) {
        std::size_t eol = body.find('\n', pos);
        std::size_t line_end = eol == std::string_view::npos ? body.size() : eol;
        std::string_view line = body.substr(pos, line_end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.starts_with(delim)) {
            std::string_view tail = std::string_view(line).substr(delim.size());
            bool closing = tail.starts_with("--");
            std::string_view rest = closing ? tail.substr(2) : tail;
            // Only white space may follow the delimiter. With boundary "ab", the line "--abc"
            // leaves "c" and is ordinary text, so a boundary that merely begins with this one does
            // not split here.
            if (trim(rest).empty()) {
                if (part_start) {
                    // At most one line break is taken off, so a blank line at the end of the
                    // part's own text survives. The comparisons with the start keep an empty part
                    // from ending before it begins.
                    std::size_t end = pos;
                    // drop the line break that precedes the delimiter
                    if (end > *part_start && body[end - 1] == '\n') --end;
                    if (end > *part_start && body[end - 1] == '\r') --end;
                    out.push_back(body.substr(*part_start, end - *part_start));
                }
                // Whatever follows the closing delimiter is epilogue and is ignored.
                if (closing) return out;
                // A delimiter that ends the input without a line break puts the start at the end
                // of the body, and the check after the loop then adds no empty part.
                part_start = eol == std::string_view::npos ? body.size() : eol + 1;
            }
        }
        if (eol == std::string_view::npos) break;
        pos = eol + 1;
    }
    if (part_start && *part_start < body.size()) out.push_back(body.substr(*part_start));  // no closing delimiter
    return out;
}

// `part_id` is the path from the top, `depth` counts levels for the limit, and `digest_parent`
// changes the default type. An embedded message/rfc822 is not opened; it stays a leaf.
Part parse_part(std::string_view raw, const std::string& part_id, int depth, bool digest_parent) {
    Part part;
    part.part_id = part_id;
    auto [head, body] = split_header_body(raw);
    part.headers = parse_headers(head);
    auto ctype = header(part.headers, "Content-Type");
    // Parts of a multipart/digest are messages unless they say otherwise; all others default to
    // plain text.
    part.mime_type = ctype ? lower(header_value_main(*ctype)) : (digest_parent ? "message/rfc822" : "text/plain");
    if (part.mime_type.find('/') == std::string::npos) part.mime_type = "text/plain";
    auto disp = header(part.headers, "Content-Disposition");
    if (disp) part.disposition = lower(header_value_main(*disp));
    std::optional<std::string> filename;
    if (disp) filename = header_param(*disp, "filename");
    // The name in Content-Type is only a fallback for the filename in Content-Disposition.
    if (!filename && ctype) filename = header_param(*ctype, "name");
    part.filename = filename.value_or("");
    if (auto cid = header(part.headers, "Content-ID")) {
        std::string v = trim(*cid);
        if (v.size() >= 2 && v.front() == '<' && v.back() == '>') v = v.substr(1, v.size() - 2);
        part.content_id = v;
    }
    std::optional<std::string> boundary = ctype ? header_param(*ctype, "boundary") : std::nullopt;
    // If any of these tests fails, a multipart goes on below as a leaf with its body undivided.
    if (part.mime_type.starts_with("multipart/") && boundary && !boundary->empty() && depth < kMaxDepth) {
        auto bodies = split_multipart(body, *boundary);
        bool digest = part.mime_type == "multipart/digest";
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            // Children of the top are "0", "1" and so on; the first child of "1" is "1.0".
            std::string child_id = part_id.empty() ? std::to_string(i) : part_id + "." + std::to_string(i);
            part.parts.push_back(parse_part(bodies[i], child_id, depth + 1, digest));
        }
        // A split container leaves here with an empty body and is_attachment false, so only leaves
        // carry content.
        return part;
    }
    auto cte = header(part.headers, "Content-Transfer-Encoding");
    part.body = decode_transfer(body, cte.value_or(""));
    // A text part shown inline is body even when it carries a filename.
    bool is_text = part.mime_type.starts_with("text/");
    bool inline_text = is_text && part.disposition == "inline";
    // A PDF without a disposition is an attachment. An inline image is one only if it has a
    // filename. A text part with a filename is one unless it is marked inline.
    part.is_attachment = part.disposition == "attachment" || (!part.filename.empty() && !inline_text) ||
                         (!is_text && part.disposition != "inline");
    return part;
}

// Depth-first, so the earliest match in message order wins. Attachments never match, even when
// their type does.
const Part* first_leaf(const Part& p, std::string_view type) {
    if (p.parts.empty()) return (!p.is_attachment && p.mime_type == type) ? &p : nullptr;
    for (const auto& c : p.parts)
        if (auto* f = first_leaf(c, type)) return f;
    return nullptr;
}

// A text leaf's body as UTF-8, decoded from its declared charset.
std::string text_of(const Part& p) {
    auto ctype = header(p.headers, "Content-Type");
    return charset::to_utf8(p.body, ctype ? header_param(*ctype, "charset").value_or("") : std::string());
}

// The '>' that ends the tag opening at `lt`, past any '>' inside a quoted attribute value (a quote opens a
// value only after '='); npos when the tag never ends.
std::size_t tag_end(std::string_view html, std::size_t lt) {
    // In <a title="x>y"> the quote follows '=', so the '>' inside it is passed over and the last
    // one is returned. In <p don't> the apostrophe follows a letter and opens nothing.
    char quote = 0;
    char last = 0;  // the last character outside a value that is not white space
    for (std::size_t i = lt + 1; i < html.size(); ++i) {
        char c = html[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if ((c == '"' || c == '\'') && last == '=') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
        // White space is not recorded, so a quote still opens a value in title = "x".
        if (!quote && c != ' ' && c != '\t' && c != '\r' && c != '\n') last = c;
    }
    return std::string_view::npos;
}

std::string strip_html(std::string_view html) {
    std::string out;
    std::size_t i = 0;
    while (i < html.size()) {
        char c = html[i];
        if (c == '<') {
            std::string_view rest = html.substr(i);
            for (std::string_view skip : {"<style", "<script", "<head"}) {
                if (codec::istarts_with(rest, skip)) {
                    // Jumps to the closing tag so that the element's content is left out; the
                    // closing tag itself is then removed below like any other. Without a closing
                    // tag only the opening one goes.
                    std::string close = "</" + std::string(skip.substr(1));
                    std::size_t end = codec::lower(rest).find(close);
                    if (end != std::string::npos) {
                        i += end;
                        break;
                    }
                }
            }
            std::size_t gt = tag_end(html, i);
            // A tag that never ends takes the rest of the text with it.
            if (gt == std::string_view::npos) break;
            // A blank replaces each tag, so "<p>one</p><p>two</p>" does not run into one word. The
            // callers collapse the extra blanks.
            out += ' ';
            i = gt + 1;
            continue;
        }
        if (c == '&') {
            static const std::pair<std::string_view, std::string_view> entities[] = {
                {"&nbsp;", " "}, {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}};
            bool done = false;
            for (auto [e, r] : entities) {
                if (html.substr(i).starts_with(e)) {
                    out += r;
                    // Moves past the entity without reading the replacement again, so "&amp;lt;"
                    // gives "&lt;" and not "<". Entities outside the table stay as they are.
                    i += e.size();
                    done = true;
                    break;
                }
            }
            if (done) continue;
        }
        out += c;
        ++i;
    }
    return out;
}

std::string collapse_white(std::string_view text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
            // Only remembers that a blank is due. It is written when another character follows, so
            // " a \n b " gives "a b" with no blank at either end.
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

void collect_text(const Part& p, std::string& out) {
    if (p.parts.empty()) {
        if (p.is_attachment) return;
        // The line break keeps the last word of one part apart from the first word of the next.
        if (p.mime_type == "text/plain") out += text_of(p) + "\n";
        else if (p.mime_type == "text/html") out += strip_html(text_of(p)) + "\n";
        return;
    }
    // Of an alternative, the plain text is enough.
    if (p.mime_type == "multipart/alternative") {
        // Without a plain text leaf the alternative is walked like any other container, so its
        // HTML is used.
        if (auto* plain = first_leaf(p, "text/plain")) {
            out += text_of(*plain) + "\n";
            return;
        }
    }
    for (const auto& c : p.parts) collect_text(c, out);
}

}  // namespace

Part parse_message(std::string_view raw) { return parse_part(raw, "", 0, false); }

std::string snippet(const Part& root) {
    std::string text;
    // Plain text anywhere in the tree is preferred to HTML, even if the HTML comes first.
    if (auto* plain = first_leaf(root, "text/plain")) text = text_of(*plain);
    else if (auto* html = first_leaf(root, "text/html")) text = strip_html(text_of(*html));
    // The order matters: collapsing first keeps blanks from using up the 200, and escaping last
    // keeps the cut from splitting an entity. The result can therefore be longer than the limit.
    return charset::html_escape(codec::utf8_prefix(collapse_white(text), 200));
}

std::string body_text(const Part& root) {
    std::string out;
    collect_text(root, out);
    // The line breaks that collect_text adds between parts become single blanks here.
    return lower(collapse_white(out));
}

bool has_attachment(const Part& root) {
    // A container counts only through its leaves, and the search ends at the first attachment.
    if (root.parts.empty()) return root.is_attachment;
    for (const auto& c : root.parts)
        if (has_attachment(c)) return true;
    return false;
}

std::vector<std::string> message_ids_in(std::string_view value) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while ((pos = value.find('<', pos)) != std::string_view::npos) {
        std::size_t end = value.find('>', pos);
        // An opening bracket that is never closed ends the search; ids found before it are kept.
        if (end == std::string_view::npos) break;
        out.emplace_back(value.substr(pos + 1, end - pos - 1));
        pos = end + 1;
    }
    // A value that gave no bracketed id is taken whole as one id, so a bare "a@b" still works.
    if (out.empty() && !trim(value).empty()) out.push_back(trim(value));
    return out;
}

// Splits the list at top-level commas, then reduces each item to its bare address. The value
// "Sales, East" <T@b>, c@d, with the name in quotes, gives "t@b" and "c@d".
std::vector<std::string> addresses_in(std::string_view value) {
    // Commas inside quotes or angle brackets do not split.
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    int angle = 0;
    auto flush = [&] {
        std::string item = trim(cur);
        cur.clear();
        // Drops what doubled or trailing commas leave behind.
        if (item.empty()) return;
        // Searching from the end finds the address even when the display name holds brackets of
        // its own. An item without brackets is used whole.
        std::size_t lt = item.rfind('<');
        std::size_t gt = item.rfind('>');
        if (lt != std::string::npos && gt != std::string::npos && gt > lt) item = item.substr(lt + 1, gt - lt - 1);
        item = lower(trim(item));
        if (!item.empty()) out.push_back(item);
    };
    for (char c : value) {
        if (c == '"') quoted = !quoted;
        else if (!quoted && c == '<') ++angle;
        else if (!quoted && c == '>' && angle > 0) --angle;
        if (c == ',' && !quoted && angle == 0) flush();
        else cur += c;
    }
    // The last item has no comma after it.
    flush();
    return out;
}

}  // namespace vantor::testpeer::mime
