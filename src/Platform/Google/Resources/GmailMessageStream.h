#pragma once
// Reading a Gmail message straight from its JSON text with simdjson, without building an nlohmann document:
// a synchronisation parses thousands of "full" messages, mostly long base64 bodies, which simdjson scans
// many times faster. Only the plain, well-formed case is taken here; anything else (a field of another shape,
// a key given twice, a tree too deep, bad JSON) answers nothing, and the caller reads the document the
// usual way, which names the error.
#include <optional>
#include <string_view>

#include "GmailMessage.h"

namespace simdjson::dom {
class element;
}

namespace vantor::gmail {

std::optional<Message> read_message_stream(std::string_view text);
// The same from a value of a document already parsed (a message inside a thread).
std::optional<Message> read_message_element(const simdjson::dom::element& value);

}  // namespace vantor::gmail
