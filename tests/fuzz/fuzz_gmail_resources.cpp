// A Gmail or Calendar resource as JSON text; the first byte picks which resource reads it.
#include <cstdlib>

#include "FuzzInput.h"
#include "GmailMessageDescription.h"
#include "Platform/Google/Resources/CalendarEvent.h"
#include "Platform/Google/Resources/GmailMailbox.h"

using namespace vantor;
using namespace vantor::gmail;

namespace {
std::size_t walk(const MessagePart& part) {
    std::size_t count = 1;
    part.header("Content-Type");
    for (const auto& child : part.parts) count += walk(child);
    return count;
}

template <class T>
Parsed<T> parse(std::string_view text) {
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) return std::unexpected(ResourceError{"not valid JSON"});
    return T::from_json(json);
}

// Text read straight, without a document: what it reads must be what the document gives, and text that is not
// JSON must fail.
template <class T>
Parsed<T> read_as_document(std::string_view text) {
    auto read = T::from_text(text);
    auto document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded() ? bool(read) : test::describe(read) != test::describe(T::from_json(document))) std::abort();
    return read;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    auto json = fuzz::text(data + 1, size - 1);
    switch (data[0] % 7) {
    case 0:
        if (auto message = read_as_document<Message>(json); message && message->payload) walk(*message->payload);
        break;
    case 1: parse<Label>(json); break;
    case 2:
        if (auto thread = read_as_document<Thread>(json)) {
            for (const auto& message : thread->messages) {
                if (message.payload) walk(*message.payload);
            }
        }
        break;
    case 3: parse<HistoryRecord>(json); break;
    case 4: parse<Draft>(json); break;
    case 5: parse<SendAs>(json); break;
    case 6: parse<CalendarEvent>(json); break;
    }
    return 0;
}
