// Text and attribute values written into HTML.
#pragma once
#include <string>
#include <string_view>

namespace vantor {

// Escapes &, < and > so the text stays text wherever it lands between tags.
std::string escape_html_text(std::string_view text);
// Escapes &, <, >, " and ' so the value stays one attribute value in either kind of quotes.
std::string escape_html_attribute(std::string_view value);

void append_escaped_html_text(std::string& out, std::string_view text);
void append_escaped_html_attribute(std::string& out, std::string_view value);

}  // namespace vantor
