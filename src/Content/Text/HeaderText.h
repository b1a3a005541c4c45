#pragma once
#include <string>
#include <string_view>

namespace vantor {

// A header value fit to store: folded lines joined and every remaining CR or LF gone, so a value can
// never start a header line of its own.
std::string unfold_header_value(std::string_view value);

// RFC 2047 encoded words ("=?iso-8859-1?Q?J=F6rg?=", "=?UTF-8?B?...?=") as UTF-8; white space between
// two encoded words is dropped, other text stays. A word that does not decode is kept as it stands.
std::string decode_encoded_words(std::string_view value);

// HTML character references (named ones of HTML 4's Latin-1 and special sets, decimal and hexadecimal) as
// UTF-8, as Gmail escapes its snippets. Unknown references stay as they stand.
std::string unescape_html(std::string_view text);

// Appends the UTF-8 form of a code point; invalid code points give U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace vantor
