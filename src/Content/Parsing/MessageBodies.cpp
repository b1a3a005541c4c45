// The bodies of a Gmail message: text and HTML parts as UTF-8, every other part as an attachment record.
#include <limits>

#include "CVTMessageUtility.h"
#include "Content/Attachments/CVTAttachmentUtility.h"
#include "Core/Utilities/AsciiText.h"
#include "Content/Text/CharsetDecoding.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Google/Base64Url.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTMessage.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {
// Stands in the plain text for a body part whose data is not web-safe Base64: the message is kept (fetching
// it again would give the same bytes), and the reader sees that something is missing.
constexpr const char* unreadable_part_text = N_("[A part of this message could not be read.]");

void flatten_into(const gmail::MessagePart& part, std::vector<const gmail::MessagePart*>& out) {
    out.push_back(&part);
    for (auto& child : part.parts) flatten_into(child, out);
}

// The part's text as UTF-8, or nothing when its data is not web-safe Base64. Gmail hands the bytes over
// with their transfer encoding undone, whatever the part's Content-Transfer-Encoding still says.
std::optional<std::string> part_text(const gmail::MessagePart& part) {
    auto bytes = base64url_decode(part.body->data.value_or(""));
    if (!bytes) return std::nullopt;
    return text_to_utf8(*bytes, charset_of_content_type(part.header("Content-Type").value_or("")));
}

// The plain-text or HTML buffer of a body part of the type; none for other types.
struct BodyBuffers {
    std::string text, html;
    std::string* of(const std::string& type) {
        return type == "text/plain" ? &text : type == "text/html" ? &html : nullptr;
    }
    // A body part's text, or the mark of a part that could not be read.
    void add(std::string& buffer, const gmail::MessagePart& part, const gmail::Message& gmail) {
        if (auto read = part_text(part)) {
            buffer += *read;
            return;
        }
        log_warn("unreadable body part " + part.part_id.value_or("?") + " of message " +
                 (gmail.id ? gmail.id->text : std::string("?")));
        if (!text.empty()) text += "\n";
        text += _(unreadable_part_text);
    }
};

// The counters are 16-bit: they stop at the largest value instead of wrapping round.
std::int16_t grown(std::int16_t value) {
    return value < std::numeric_limits<std::int16_t>::max() ? static_cast<std::int16_t>(value + 1) : value;
}
}  // namespace

std::vector<const gmail::MessagePart*> CVTMessageUtility::flatten_parts(const gmail::MessagePart& part) {
    std::vector<const gmail::MessagePart*> out;
    flatten_into(part, out);
    return out;
}

bool CVTMessageUtility::read_body_parts(const MessagePtr& m, const gmail::Message& gmail, os::Transaction& t) {
    if (!gmail.payload) return false;
    BodyBuffers bodies;
    bool has_body = false;
    // Named text parts whose data came with the message: attachments, and the body when there is no other.
    std::vector<const gmail::MessagePart*> named_texts;
    std::vector<std::shared_ptr<CVTAttachment>> attachments;
    for (const auto* part : flatten_parts(*gmail.payload)) {
        if (!part->body) continue;
        if (part->body->size && *part->body->size == 0) continue;  // the containers of multiparts
        std::string type = lower_ascii(part->mime_type.value_or(""));
        bool named = !part->filename.value_or("").empty();
        bool fetched_apart = !part->body->attachment_id.value_or("").empty();
        bool has_data = !part->body->data.value_or("").empty();
        std::string* buffer = bodies.of(type);
        if (buffer && !named && !fetched_apart && has_data) {
            has_body = true;
            bodies.add(*buffer, *part, gmail);
        } else {
            if (buffer && !fetched_apart && has_data) named_texts.push_back(part);
            if (auto attachment = CVTAttachmentUtility::attachment_from_part(m, *part, t)) {
                attachments.push_back(std::move(attachment));
            }
        }
    }
    if (!has_body) {
        for (const auto* part : named_texts) {
            bodies.add(*bodies.of(lower_ascii(part->mime_type.value_or(""))), *part, gmail);
        }
    }
    m->set_text(bodies.text);
    m->set_html(bodies.html);
    for (auto& a : attachments) {
        if (a->external() == 1) m->set_attachmentExternalCount(grown(m->attachmentExternalCount()));
        else m->set_attachmentInternalCount(grown(m->attachmentInternalCount()));
        m->set_attachmentCount(grown(m->attachmentCount()));
        m->add_to_attachments(a);
    }
    return true;
}

}  // namespace vantor
