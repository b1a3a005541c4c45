#pragma once
#include <string>
#include <string_view>

namespace vantor {

// Values from drafts (subjects, display names, addresses, identifiers) become header text here, so that no
// value can end its header line and start another.

// The value with every control character (CR and LF among them) turned into a blank.
std::string header_safe_text(std::string_view value);

// A header value as RFC 2047 encoded words when it holds anything beyond printable ASCII, else as it is;
// control characters are blanks first. Each word stays within 75 characters and never splits a character.
std::string encoded_header_words(std::string_view value);

// An identifier (Message-ID, Content-ID) fit for angle brackets: controls, blanks and brackets removed.
std::string header_safe_identifier(std::string_view value);

}  // namespace vantor
