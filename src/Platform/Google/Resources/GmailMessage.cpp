/*
 * Reads a Gmail message and its tree of MIME parts from JSON. Message::read is the single
 * field-by-field reader: from_json uses it directly, and from_text uses it when the streaming
 * reader gives no result. It descends into the payload through read_part, which calls itself for
 * nested parts and counts the depth.
 */
#include "GmailMessage.h"

#include <strings.h>

#include "GmailMessageStream.h"

namespace vantor::gmail {

namespace {
MessagePartBody read_body(const ResourceReader& r) {
    return MessagePartBody{r.text("attachmentId"), r.integer("size"), r.text("data")};
}

MessagePart read_part(const ResourceReader& r, int depth) {
    // Checked before anything is read, so the recursion is bounded: the payload is depth 0, a part
    // at depth 64 still reads and one at 65 fails the message.
    if (depth > max_message_part_depth) r.fail("parts", "nested too deeply");
    MessagePart part;
    part.part_id = r.text("partId");
    part.mime_type = r.text("mimeType");
    part.filename = r.text("filename");
    if (auto headers = r.objects("headers")) {
        for (auto& h : *headers) part.headers.push_back({h.text("name"), h.text("value")});
    }
    if (auto body = r.object("body")) part.body = read_body(*body);
    if (auto parts = r.objects("parts")) {
        for (auto& p : *parts) part.parts.push_back(read_part(p, depth + 1));
    }
    return part;
}
}  // namespace

Parsed<MessagePartBody> MessagePartBody::from_json(const nlohmann::json& json) {
    return parse_resource<MessagePartBody>(json, "body", read_body);
}

std::optional<std::string> MessagePart::header(std::string_view name) const {
    for (auto& h : headers) {
        // Sizes are compared first, as strncasecmp over the length of "To" would also match
        // "Topic". A matching header without a value gives an empty string; nothing is returned
        // only when no name matches.
        if (h.name && h.name->size() == name.size() && strncasecmp(h.name->data(), name.data(), name.size()) == 0)
            return h.value.value_or("");
    }
    return std::nullopt;
}

Message Message::read(const ResourceReader& r) {
    Message m;
    m.id = r.hex_id("id");
    m.thread_id = r.hex_id("threadId");
    // Stays unset when labelIds is absent, which differs from a list that is present and empty.
    m.label_ids = r.texts("labelIds");
    m.snippet = r.text("snippet");
    m.history_id = r.decimal_id("historyId");
    m.internal_date = r.unsigned_integer("internalDate");
    m.size_estimate = r.integer("sizeEstimate");
    if (auto payload = r.object("payload")) m.payload = read_part(*payload, 0);
    m.raw = r.text("raw");
    return m;
}

Parsed<Message> Message::from_json(const nlohmann::json& json) {
    return parse_resource<Message>(json, "message", [](const ResourceReader& r) { return read(r); });
}

Parsed<Message> Message::from_text(std::string_view text) {
    // An empty result means the stream left the text to the document reader, whose value or error
    // then stands.
    if (auto message = read_message_stream(text)) return std::move(*message);
    return parse_resource_text<Message>(text, "message", [](const ResourceReader& r) { return read(r); });
}

}  // namespace vantor::gmail
