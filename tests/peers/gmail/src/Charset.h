// Text as Gmail shows it: bytes of a declared charset into UTF-8, RFC 2047 encoded words decoded,
// and the HTML escaping of snippets.
#pragma once

#include <string>
#include <string_view>

namespace vantor::testpeer::charset {

// Bytes in `charset` (any name iconv knows; empty or unknown: taken as UTF-8) as UTF-8. Bytes that
// do not convert become U+FFFD, as a mail reader shows them.
std::string to_utf8(std::string_view bytes, std::string_view charset);
// "=?iso-8859-1?q?caf=E9?=" and its base64 form decoded; blanks between two encoded words dropped.
std::string decode_encoded_words(std::string_view value);
// &, <, >, " and ' as &amp; &lt; &gt; &quot; &#39; (the escaping of Gmail's snippets).
std::string html_escape(std::string_view text);

}  // namespace vantor::testpeer::charset
