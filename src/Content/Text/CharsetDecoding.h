#pragma once
#include <string>
#include <string_view>

namespace vantor {

// Mail text in a declared character set, as UTF-8. UTF-8 (and US-ASCII) pass through when valid; another
// charset ICU knows is converted; an unknown or missing charset, or UTF-8 or US-ASCII that is not valid
// (8-bit bytes), is read as Windows-1252, which maps every byte, so a body is never dropped for its charset.
std::string text_to_utf8(std::string_view bytes, std::string_view charset);

// Single-byte text as UTF-8; every byte maps, so nothing is lost. Windows-1252's five unassigned bytes keep
// their Latin-1 value.
std::string windows1252_to_utf8(std::string_view bytes);
std::string latin1_to_utf8(std::string_view bytes);

// The charset parameter of a Content-Type value ("text/plain; charset=\"iso-8859-1\"" -> "iso-8859-1");
// empty when there is none.
std::string charset_of_content_type(std::string_view content_type);

}  // namespace vantor
