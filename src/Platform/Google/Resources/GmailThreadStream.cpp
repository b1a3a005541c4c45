#include "GmailThreadStream.h"

#include <simdjson.h>

#include <cstdint>
#include <string>

#include "GmailMessageStream.h"
#include "SimdjsonText.h"

namespace vantor::gmail {

namespace {

constexpr std::string_view thread_fields[] = {"id", "snippet", "historyId", "messages"};
enum Field { f_id, f_snippet, f_history, f_messages };

std::optional<std::string_view> text_of(const simdjson::dom::element& value) {
    std::string_view text;
    if (value.get_string().get(text)) return std::nullopt;
    return text;
}

// Decimal text, or a number above zero: a zero may have been "-0", which the document refuses as an unsigned
// number, and the tree does not say which it was.
std::optional<GmailId> decimal_id(const simdjson::dom::element& value) {
    using simdjson::dom::element_type;
    std::uint64_t number = 0;
    switch (value.type()) {
        case element_type::STRING: return GmailId::from_decimal(value.get_string().value_unsafe());
        case element_type::INT64: {
            std::int64_t v = value.get_int64().value_unsafe();
            if (v <= 0) return std::nullopt;
            number = static_cast<std::uint64_t>(v);
            break;
        }
        case element_type::UINT64: number = value.get_uint64().value_unsafe(); break;
        default: return std::nullopt;
    }
    return GmailId{number, std::to_string(number)};
}

bool read_messages(const simdjson::dom::element& value, std::vector<Message>& messages) {
    simdjson::dom::array list;
    if (value.get_array().get(list)) return false;
    for (auto item : list) {
        auto message = read_message_element(item);
        if (!message) return false;
        messages.push_back(std::move(*message));
    }
    return true;
}

bool read_field(int field, const simdjson::dom::element& value, Thread& thread) {
    switch (field) {
        case f_id: {
            auto text = text_of(value);
            auto id = text ? GmailId::from_hex(*text) : std::nullopt;
            if (!id) return false;
            thread.id = std::move(*id);
            return true;
        }
        case f_snippet: {
            auto text = text_of(value);
            if (!text) return false;
            thread.snippet.emplace(*text);
            return true;
        }
        case f_history: return (thread.history_id = decimal_id(value)).has_value();
        case f_messages: return read_messages(value, thread.messages);
    }
    return true;
}

std::optional<Thread> read_thread_element(const simdjson::dom::element& root) {
    simdjson::dom::object object;
    if (root.get_object().get(object)) return std::nullopt;
    Thread thread;
    unsigned seen = 0;
    for (auto [key, value] : object) {
        int field = field_number(thread_fields, key);
        if (field < 0) continue;
        // A field given twice: the document keeps the last one; leave that to it.
        if (seen & (1u << field)) return std::nullopt;
        seen |= 1u << field;
        // A null field is an absent one.
        if (!value.is_null() && !read_field(field, value, thread)) return std::nullopt;
    }
    // The id is required (an id that was read is never empty): the document names what is wrong.
    if (thread.id.text.empty()) return std::nullopt;
    return thread;
}

}  // namespace

std::optional<Thread> read_thread_stream(std::string_view text) {
    return read_simdjson_text(text, read_thread_element);
}

}  // namespace vantor::gmail
