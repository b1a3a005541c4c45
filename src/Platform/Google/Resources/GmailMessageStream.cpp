/*
 * Fills a Message straight from a simdjson tree, without building the JSON document that
 * ResourceReader works on. walk visits the tree depth first and reports every key, value, start
 * and end to a MessageStream, which keeps a stack of open objects and lists and stores each value
 * in the field that the top level points at. Whatever the stream cannot take with certainty makes
 * it answer false, which ends the walk and yields no message. The caller then reads the text the
 * slower way, so false means undecided, not invalid.
 */
#include "GmailMessageStream.h"

#include <simdjson.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "SimdjsonText.h"

namespace vantor::gmail {

namespace {

// The objects and lists of a message, and any value of a field we do not read (skipped whole).
enum class Frame { root, part, headers, header, body, parts, labels, skip };

// The fields each object of a message is read for; a field's number is its place in the list.
constexpr std::string_view root_fields[] = {"id", "threadId", "labelIds", "snippet", "historyId",
                                            "internalDate", "sizeEstimate", "payload", "raw"};
// The order must match root_fields, since the position found there is compared with these values:
// "historyId" stands at index 4 and r_history is 4. A new field has to go into both at the same
// place.
enum Root { r_id, r_thread, r_labels, r_snippet, r_history, r_internal, r_size, r_payload, r_raw };
constexpr std::string_view part_fields[] = {"partId", "mimeType", "filename", "headers", "body", "parts"};
// Follows the order of part_fields in the same way.
enum Part { p_id, p_mime, p_filename, p_headers, p_body, p_parts };
// Has no enum of its own: string() uses 0 for the name and 1 for the value.
constexpr std::string_view header_fields[] = {"name", "value"};
constexpr std::string_view body_fields[] = {"attachmentId", "size", "data"};
// Follows the order of body_fields.
enum Body { b_attachment, b_size, b_data };

// As ResourceReader::integer reads decimal text.
std::optional<std::int64_t> decimal_integer(const std::string& s) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 10);
    // from_chars stops at the first character it cannot use, so the end is checked too: "12" gives
    // 12, while "12a", an empty text and a number beyond 64 bits give nothing.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Takes the values of the JSON tree in document order. Every answer false stops the reading: the caller then
// reads the document instead.
class MessageStream final {
public:
    explicit MessageStream(Message& message) : message_(message) {}

    // True once the root object was opened and closed again; before the start the stack is empty
    // as well, hence the flag.
    bool done() const { return started_ && stack_.empty(); }

    bool null() {
        // An absent field, as the document reader takes it; never an item of a list.
        if (stack_.empty()) return false;
        auto& top = stack_.back();
        // The field simply stays unset, even one that is otherwise read, such as a null payload.
        // In a list of labels, headers or parts a null is refused.
        return top.frame == Frame::skip || is_object(top.frame);
    }
    bool boolean(bool) { return !stack_.empty() && unread_value(); }
    bool number_float(double) { return !stack_.empty() && unread_value(); }

    bool number_unsigned(std::uint64_t v) {
        if (stack_.empty()) return false;
        auto& top = stack_.back();
        if (top.frame == Frame::root) {
            switch (top.key) {
                // An id holds both number and text, so the text is rebuilt from the number: 1234
                // gives 1234 and "1234".
                case r_history: message_.history_id = GmailId{v, std::to_string(v)}; return true;
                case r_internal: message_.internal_date = v; return true;
                case r_size: message_.size_estimate = static_cast<std::int64_t>(v); return true;
            }
        } else if (top.frame == Frame::body && top.key == b_size) {
            body().size = static_cast<std::int64_t>(v);
            return true;
        }
        // Also reached for root fields that take no number: a numeric id is refused, a number
        // under an unknown key is dropped.
        return unread_value();
    }

    // walk sends only zero and negative values here. The two sizes accept them; a zero or negative
    // historyId or internalDate ends in unread_value, which refuses it.
    bool number_integer(std::int64_t v) {
        if (stack_.empty()) return false;
        auto& top = stack_.back();
        if (top.frame == Frame::root && top.key == r_size) {
            message_.size_estimate = v;
            return true;
        }
        if (top.frame == Frame::body && top.key == b_size) {
            body().size = v;
            return true;
        }
        return unread_value();
    }

    bool string(std::string& v) {
        if (stack_.empty()) return false;
        auto& top = stack_.back();
        switch (top.frame) {
            case Frame::skip: return true;
            // label_ids was set when the list was opened, so it can be used without a check.
            case Frame::labels: message_.label_ids->push_back(std::move(v)); return true;
            case Frame::root: return root_text(top.key, v);
            case Frame::part: {
                auto& p = part();
                switch (top.key) {
                    case p_id: p.part_id = std::move(v); return true;
                    case p_mime: p.mime_type = std::move(v); return true;
                    case p_filename: p.filename = std::move(v); return true;
                    // The key is unknown, so its text is dropped. Text under headers, body or
                    // parts falls out of the switch and is refused.
                    case -1: return true;
                }
                return false;
            }
            case Frame::header: {
                auto& h = *static_cast<MessagePartHeader*>(top.target);
                if (top.key == 0) h.name = std::move(v);
                else if (top.key == 1) h.value = std::move(v);
                return true;
            }
            case Frame::body: {
                auto& b = body();
                switch (top.key) {
                    case b_attachment: b.attachment_id = std::move(v); return true;
                    case b_data: b.data = std::move(v); return true;
                    case b_size:
                        b.size = decimal_integer(v);
                        // Text that is no number ends the reading instead of leaving the size
                        // silently empty.
                        return b.size.has_value();
                    case -1: return true;
                }
                return false;
            }
            // Bare text among headers or parts has no object to go into.
            default: return false;
        }
    }

    bool key(std::string_view k) {
        if (stack_.empty()) return false;
        auto& top = stack_.back();
        // Names inside a skipped value are not looked up, since an "id" there has nothing to do
        // with the message.
        if (top.frame == Frame::skip) return true;
        int field = -1;
        switch (top.frame) {
            case Frame::root: field = field_number(root_fields, k); break;
            case Frame::part: field = field_number(part_fields, k); break;
            case Frame::header: field = field_number(header_fields, k); break;
            case Frame::body: field = field_number(body_fields, k); break;
            default: return false;
        }
        // A field given twice: the document keeps the last one; leave that to it.
        if (field >= 0) {
            // Each field owns one bit of seen: the first "threadId" sets bit 1, and a second in
            // the same object finds it set. Unknown keys have no bit and may repeat.
            if (top.seen & (1u << field)) return false;
            top.seen |= 1u << field;
        }
        // Stored for the value that follows, which is handled according to it; -1 marks a value to
        // drop.
        top.key = field;
        return true;
    }

    bool start_object() {
        if (stack_.empty()) {
            // Only one root object is accepted.
            if (started_) return false;
            started_ = true;
            stack_.push_back({Frame::root, nullptr});
            return true;
        }
        auto& top = stack_.back();
        switch (top.frame) {
            // Nested containers in a skipped value are merely counted, so they need no level of
            // their own.
            case Frame::skip: ++top.skip_depth; return true;
            case Frame::root:
                // The payload is the root of the part tree and has depth 0.
                if (top.key == r_payload) return open_part(&message_.payload.emplace(), 0);
                return open_skip(top.key);
            case Frame::part:
                if (top.key == p_body) {
                    stack_.push_back({Frame::body, &part().body.emplace()});
                    return true;
                }
                return open_skip(top.key);
            case Frame::header:
            case Frame::body: return open_skip(top.key);
            case Frame::headers: {
                auto& list = *static_cast<std::vector<MessagePartHeader>*>(top.target);
                // The pointer to the new element stays good while its level is open, because the
                // list grows again only after this header has been closed.
                stack_.push_back({Frame::header, &list.emplace_back()});
                return true;
            }
            case Frame::parts: {
                auto& list = *static_cast<std::vector<MessagePart>*>(top.target);
                // One deeper than the part that owns the list, whose depth the list level carries.
                // The new element's address holds until it is closed, as siblings are added only
                // afterwards.
                return open_part(&list.emplace_back(), top.depth + 1);
            }
            case Frame::labels: return false;
        }
        return false;
    }

    bool start_array() {
        if (stack_.empty()) return false;
        auto& top = stack_.back();
        switch (top.frame) {
            case Frame::skip: ++top.skip_depth; return true;
            case Frame::root:
                if (top.key == r_labels) {
                    // Set before any item arrives, so that an empty list is kept as an empty list
                    // and not as an absent one.
                    message_.label_ids.emplace();
                    stack_.push_back({Frame::labels, nullptr});
                    return true;
                }
                return open_skip(top.key);
            case Frame::part: {
                int depth = top.depth;
                if (top.key == p_headers) {
                    stack_.push_back({Frame::headers, &part().headers});
                    return true;
                }
                if (top.key == p_parts) {
                    // The list takes over its owner's depth unchanged; the step to the next depth
                    // happens when a child part opens. The payload's list has depth 0 and its
                    // children depth 1.
                    stack_.push_back({Frame::parts, &part().parts, depth});
                    return true;
                }
                return open_skip(top.key);
            }
            case Frame::header:
            case Frame::body: return open_skip(top.key);
            default: return false;
        }
    }

    bool end_object() { return close(); }
    bool end_array() { return close(); }

private:
    // One open object or list. The target points into the message being filled, which owns the
    // memory; its real type follows from the frame, and the casts depend on that pairing. It is
    // null for the root, the labels and skipped values, which do not use it.
    struct Level {
        Frame frame;
        void* target;
        int depth = 0;       // of a part, and of the parts list's owner
        unsigned seen = 0;   // fields met so far
        int key = -1;        // the field whose value comes next
        int skip_depth = 0;  // objects and lists open inside a skipped value
    };

    static bool is_object(Frame f) { return f == Frame::root || f == Frame::part || f == Frame::header || f == Frame::body; }

    // Valid only while a part is on top of the stack, so it has to be called before a new level is
    // pushed.
    MessagePart& part() { return *static_cast<MessagePart*>(stack_.back().target); }
    MessagePartBody& body() { return *static_cast<MessagePartBody*>(stack_.back().target); }

    // A scalar we have no use for: fine for a field we do not read, a shape error for one we do.
    bool unread_value() {
        auto& top = stack_.back();
        return top.frame == Frame::skip || (is_object(top.frame) && top.key == -1);
    }

    bool open_skip(int key) {
        // An object or list under a field we do read has the wrong shape here, so it is refused;
        // only unknown fields are skipped.
        if (key != -1) return false;
        stack_.push_back({Frame::skip, nullptr});
        return true;
    }

    bool open_part(MessagePart* part, int depth) {
        // Applies the same limit as the document reader: depth 64 opens, 65 is refused.
        if (depth > max_message_part_depth) return false;
        stack_.push_back({Frame::part, part, depth});
        return true;
    }

    // Ends the innermost object or list. For an unknown field holding {"a": [1]}, the object
    // pushes a skip level, the list raises skip_depth to 1, its end lowers it to 0, and the end of
    // the object pops the level. walk reports an end only after an accepted start, so the stack is
    // not empty here.
    bool close() {
        auto& top = stack_.back();
        if (top.frame == Frame::skip && top.skip_depth > 0) {
            --top.skip_depth;
            return true;
        }
        stack_.pop_back();
        return true;
    }

    bool root_text(int key, std::string& v) {
        switch (key) {
            // An id that does not parse gives false, and with it the whole message is left to the
            // document reader.
            case r_id: return (message_.id = GmailId::from_hex(v)).has_value();
            case r_thread: return (message_.thread_id = GmailId::from_hex(v)).has_value();
            case r_snippet: message_.snippet = std::move(v); return true;
            case r_history: return (message_.history_id = GmailId::from_decimal(v)).has_value();
            case r_internal: {
                // The decimal id parser serves for the date as well; only the number is kept.
                auto id = GmailId::from_decimal(v);
                if (!id) return false;
                message_.internal_date = id->value;
                return true;
            }
            case r_size: return (message_.size_estimate = decimal_integer(v)).has_value();
            case r_raw: message_.raw = std::move(v); return true;
            case -1: return true;
        }
        // Text where labelIds or payload expects a list or an object.
        return false;
    }

    Message& message_;
    std::vector<Level> stack_;
    bool started_ = false;
};

// Hands the tree to the stream in document order. Integers above zero are unsigned, as a JSON text without a
// sign reads; zero is taken as signed since the tree does not keep whether it was "-0", which the stream then
// leaves to the document (a field that wants an unsigned number).
bool walk(const simdjson::dom::element& e, MessageStream& stream) {
    using simdjson::dom::element_type;
    // The type is settled by the switch, which is why each branch may take its value without
    // checking for an error.
    switch (e.type()) {
        case element_type::OBJECT: {
            if (!stream.start_object()) return false;
            simdjson::dom::object object = e.get_object().value_unsafe();
            for (auto [key, value] : object) {
                // The key must be reported before its value, as the stream files the value under
                // the last key it saw.
                if (!stream.key(key) || !walk(value, stream)) return false;
            }
            return stream.end_object();
        }
        case element_type::ARRAY: {
            if (!stream.start_array()) return false;
            simdjson::dom::array array = e.get_array().value_unsafe();
            for (auto value : array) {
                if (!walk(value, stream)) return false;
            }
            return stream.end_array();
        }
        case element_type::STRING: {
            // The tree gives only a view of its text; the stream needs a string of its own that it
            // can move into the message.
            std::string text(e.get_string().value_unsafe());
            return stream.string(text);
        }
        case element_type::INT64: {
            std::int64_t v = e.get_int64().value_unsafe();
            // So 5 arrives as unsigned, while 0 and -5 arrive as signed.
            return v > 0 ? stream.number_unsigned(static_cast<std::uint64_t>(v)) : stream.number_integer(v);
        }
        case element_type::UINT64: return stream.number_unsigned(e.get_uint64().value_unsafe());
        case element_type::DOUBLE: return stream.number_float(e.get_double().value_unsafe());
        case element_type::BOOL: return stream.boolean(e.get_bool().value_unsafe());
        case element_type::NULL_VALUE: return stream.null();
    }
    return false;
}

}  // namespace

std::optional<Message> read_message_element(const simdjson::dom::element& root) {
    Message message;
    MessageStream stream(message);
    // A refused walk may already have filled some fields, so the partial message is dropped and
    // never returned.
    if (!walk(root, stream) || !stream.done()) return std::nullopt;
    return message;
}

std::optional<Message> read_message_stream(std::string_view text) {
    return read_simdjson_text(text, read_message_element);
}

}  // namespace vantor::gmail
