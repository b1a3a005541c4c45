#pragma once
#include <string>
#include <string_view>

#include "Content/Text/AsciiText.h"
#include "Content/Text/CharsetDecoding.h"
#include "Content/Text/HeaderText.h"

namespace vantor {

// Single-byte text of files from other mail programs, turned into UTF-8 (every byte maps, so nothing is lost).
std::string windows1252_to_utf8(std::string_view bytes);
std::string latin1_to_utf8(std::string_view bytes);

}  // namespace vantor
