#pragma once
// Reading a Gmail message straight from its JSON text with simdjson, without building an nlohmann document:
// a synchronisation parses thousands of "full" messages, mostly long base64 bodies, which simdjson scans
// many times faster. Only the plain, well-formed case is taken here; anything else (a field of another shape,
// a key given twice, a tree too deep, bad JSON) answers nothing, and the caller reads the document the
// usual way, which names the error.
#include <optional>
#include <string_view>

#include "GmailMessage.h"

namespace vantor::gmail {

std::optional<Message> read_message_stream(std::string_view text);

}  // namespace vantor::gmail
