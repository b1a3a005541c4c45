// A Gmail or Calendar resource, list page or small answer as JSON text; the first byte picks which reads it.
#include <cstdlib>

#include "FuzzInput.h"
#include "GmailMessageDescription.h"
#include "Platform/Google/Resources/CalendarEvent.h"
#include "Platform/Google/Resources/GmailLabels.h"
#include "Platform/Google/Resources/GmailMailbox.h"
#include "Platform/Google/Resources/GmailPages.h"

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
    switch (data[0] % 16) {
    case 0:
        if (auto message = read_as_document<Message>(json); message && message->payload) walk(*message->payload);
        break;
    case 1:
        // A label goes back out as a request body that reads as the same label.
        if (auto label = parse<Label>(json); label && !label->id.empty()) {
            auto again = Label::from_json(label->to_json());
            if (!again || again->to_json() != label->to_json()) std::abort();
        }
        break;
    case 2:
        if (auto thread = read_as_document<Thread>(json)) {
            for (const auto& message : thread->messages) {
                if (message.payload) walk(*message.payload);
            }
        }
        break;
    case 3: parse<HistoryRecord>(json); break;
    case 4: parse<Draft>(json); break;
    case 5:
        // A send-as address goes back out as it came in.
        if (auto send_as = parse<SendAs>(json)) {
            auto again = SendAs::from_json(send_as->to_json());
            if (!again || again->to_json() != send_as->to_json()) std::abort();
        }
        break;
    case 6: parse<CalendarEvent>(json); break;
    case 7:
        if (auto page = parse<ThreadPage>(json); page && page->threads.size() > page->size()) std::abort();
        break;
    case 8:
        if (auto page = parse<MessagePage>(json); page && page->messages.size() > page->size()) std::abort();
        break;
    case 9: parse<HistoryPage>(json); break;
    case 10: parse<SendAsList>(json); break;
    case 11: parse<Profile>(json); break;
    case 12: parse<UserInfo>(json); break;
    case 13: parse<MessagePartBody>(json); break;
    case 14: parse<LabelFields>(json); break;
    case 15: parse<LabelList>(json); break;
    }
    return 0;
}
