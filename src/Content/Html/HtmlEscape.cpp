/*
 * Appends input to a string one byte at a time, putting entities in place of the characters HTML
 * reads as markup. Other bytes, UTF-8 sequences among them, pass through unchanged.
 */
#include "HtmlEscape.h"

namespace vantor {

namespace {
// Attribute decides at compile time whether quotes are escaped too: as text, a"b is appended
// unchanged.
template <bool Attribute>
void append_escaped(std::string& out, std::string_view text) {
    // A lower bound: an entity is longer than the character it replaces.
    out.reserve(out.size() + text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"':
                if constexpr (Attribute) out += "&quot;"; else out += c;
                break;
            case '\'':
                if constexpr (Attribute) out += "&#39;"; else out += c;
                break;
            default: out += c;
        }
    }
}
}  // namespace

void append_escaped_html_text(std::string& out, std::string_view text) { append_escaped<false>(out, text); }
void append_escaped_html_attribute(std::string& out, std::string_view value) { append_escaped<true>(out, value); }

std::string escape_html_text(std::string_view text) {
    std::string out;
    append_escaped_html_text(out, text);
    return out;
}

std::string escape_html_attribute(std::string_view value) {
    std::string out;
    append_escaped_html_attribute(out, value);
    return out;
}

}  // namespace vantor
