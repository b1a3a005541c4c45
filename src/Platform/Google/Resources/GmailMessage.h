#pragma once
// The Gmail message resource (users.messages, formats minimal, metadata, full and raw) with its MIME part
// tree, parsed once from the JSON the REST interface returns. Every field may be absent.
#include <optional>
#include <string>
#include <vector>

#include "ResourceReader.h"

namespace vantor::gmail {

// Deeper part trees than this are refused: a crafted message must not exhaust the stack.
constexpr int max_message_part_depth = 64;

struct MessagePartHeader {
    std::optional<std::string> name;
    std::optional<std::string> value;
};

struct MessagePartBody {
    std::optional<std::string> attachment_id;
    std::optional<std::int64_t> size;
    std::optional<std::string> data;  // web-safe Base64

    // A part body on its own: the answer of users.messages.attachments.get.
    static Parsed<MessagePartBody> from_json(const nlohmann::json& json);
};

struct MessagePart {
    std::optional<std::string> part_id;
    std::optional<std::string> mime_type;
    std::optional<std::string> filename;
    std::vector<MessagePartHeader> headers;
    std::optional<MessagePartBody> body;
    std::vector<MessagePart> parts;

    // The first header of the name, compared without letter case.
    std::optional<std::string> header(std::string_view name) const;
};

struct Message {
    std::optional<GmailId> id;
    std::optional<GmailId> thread_id;
    std::optional<std::vector<std::string>> label_ids;
    std::optional<std::string> snippet;
    std::optional<GmailId> history_id;
    std::optional<std::uint64_t> internal_date;  // milliseconds since 1970
    std::optional<std::int64_t> size_estimate;
    std::optional<MessagePart> payload;
    std::optional<std::string> raw;

    static Parsed<Message> from_json(const nlohmann::json& json);
    static Parsed<Message> from_text(std::string_view text);
    static Message read(const ResourceReader& reader);
};

}  // namespace vantor::gmail
