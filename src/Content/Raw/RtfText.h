#pragma once
#include <string>
#include <string_view>

#include <optional>

namespace vantor {

// The plain text of an RTF document: text and \'hh bytes in the document's code page (Windows-1252 unless
// \ansicpg says UTF-8 or Latin-1), \uN characters with their \ucN fallback skipped, \par and \line as line
// feeds, \tab as a tab; font, colour and style tables, pictures, document information and every \*
// destination are left out. Bytes that do not start with "{\rtf" are refused (none).
std::optional<std::string> rtf_plain_text(std::string_view rtf);

}  // namespace vantor
