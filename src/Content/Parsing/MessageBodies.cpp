// The bodies of a Gmail message: text and HTML parts as UTF-8, every other part as an attachment record.
#include <limits>

#include "CVTMessageUtility.h"
#include "Content/Attachments/CVTAttachmentUtility.h"
#include "Core/Utilities/AsciiText.h"
#include "Content/Text/CharsetDecoding.h"
#include "Content/Text/TransferDecoding.h"
#include "Core/Errors/CVTError.h"
#include "Platform/Google/Base64Url.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTMessage.h"

namespace vantor {

namespace {
void flatten_into(const gmail::MessagePart& part, std::vector<const gmail::MessagePart*>& out) {
    out.push_back(&part);
    for (auto& child : part.parts) flatten_into(child, out);
}

// The part's text as UTF-8. Data that is not web-safe Base64 fails the whole message, so that a later
// synchronisation reads it again rather than keeping it without its body.
std::string body_text(const gmail::MessagePart& part) {
    auto bytes = base64url_decode(*part.body->data);
    if (!bytes) throw CVTError(data_error::missing_body_part);
    std::string decoded = undo_leftover_transfer_encoding(std::move(*bytes), part.header("Content-Transfer-Encoding").value_or(""));
    return text_to_utf8(decoded, charset_of_content_type(part.header("Content-Type").value_or("")));
}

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
    std::string text, html;
    std::vector<std::shared_ptr<CVTAttachment>> attachments;
    for (const auto* part : flatten_parts(*gmail.payload)) {
        if (!part->body) continue;
        if (part->body->size && *part->body->size == 0) continue;  // the containers of multiparts
        std::string type = lower_ascii(part->mime_type.value_or(""));
        bool inline_body = part->filename.value_or("").empty() && part->body->attachment_id.value_or("").empty() &&
                           !part->body->data.value_or("").empty();
        if (inline_body && type == "text/plain") {
            text += body_text(*part);
        } else if (inline_body && type == "text/html") {
            html += body_text(*part);
        } else if (auto attachment = CVTAttachmentUtility::attachment_from_part(m, *part, t)) {
            attachments.push_back(std::move(attachment));
        }
    }
    m->set_text(text);
    m->set_html(html);
    for (auto& a : attachments) {
        if (a->external() == 1) m->set_attachmentExternalCount(grown(m->attachmentExternalCount()));
        else m->set_attachmentInternalCount(grown(m->attachmentInternalCount()));
        m->set_attachmentCount(grown(m->attachmentCount()));
        m->add_to_attachments(a);
    }
    return true;
}

}  // namespace vantor
