/*
 * Turns a stored draft into the bytes of a mail message and wraps such bytes for a Gmail draft
 * upload. build_mime leads: it checks the sender, fills a builder with headers, reads attachment
 * files into parts and then handles the bodies. Each file passes through read_mime_attachment,
 * which answers with a part, with nothing for a withheld file, or with an error, and the caller
 * decides how strict to be. The parts must be gathered before the HTML is handled, because linking
 * images to them needs the inline list filled on the way.
 */
#include "CVTMimeUtility.h"

#include <algorithm>
#include <cctype>

#include "CVTMimeMessageIdUtility.h"
#include "HeaderSafety.h"
#include "Content/Parsing/CVTAddressUtility.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Google/Base64Url.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTMessageId.h"
#include "Store/Model/CVTSignature.h"
#include "Store/Model/CVTSignatureAttachment.h"
#include "Store/Shadows/CVTLocalMessageShadow.h"
#include "Platform/Foundation/AsciiCase.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {

// Removes every angle bracket, not just an outer pair: "<a@b>" becomes "a@b". Generated ids come
// without brackets, so stored ones are brought to the same form.
std::string without_angle_brackets(std::string value) {
    std::erase_if(value, [](char c) { return c == '<' || c == '>'; });
    return value;
}

// Keeps the order of the records and skips those without an id, so the result can be shorter than
// the input, or empty.
std::vector<std::string> identifier_texts(const std::vector<std::shared_ptr<CVTMessageId>>& records) {
    std::vector<std::string> ids;
    for (auto& record : records)
        if (auto id = record->messageId()) ids.push_back(without_angle_brackets(*id));
    return ids;
}


}  // namespace

// The entries are lower case and without the dot, so a caller must lower the extension before
// looking it up. The set is built once, on the first call.
const std::set<std::string, std::less<>>& CVTMimeUtility::forbidden_extensions() {
    static const std::set<std::string, std::less<>> extensions{
        "ade", "adp", "bat", "chm", "cmd", "com", "cpl", "exe", "hta", "ins", "isp", "jse", "lib", "mde", "msc",
        "msp", "mst", "pif", "scr", "sct", "shb", "sys", "vb",  "vbe", "vbs", "vxd", "wsc", "wsf", "wsh"};
    return extensions;
}

std::expected<std::optional<CVTMimeAttachment>, CVTError> CVTMimeUtility::read_mime_attachment(
    const std::shared_ptr<CVTAttachment>& attachment) {
    // Keeps the domain and code of the cause, so callers can still tell errors apart, and puts the
    // attachment's name into the text. Control characters in that name become blanks first.
    auto named = [&](const CVTError& error) {
        auto name = header_safe_text(attachment->name().value_or(""));
        return CVTError::platform(error.domain(), error.code(),
                                  format_text("The attachment \"%s\" cannot be read: %s",
                                              {name, localized(error.localized_description())}));
    };
    std::string path;
    try {
        path = CVTPathUtility::attachment_path(*attachment);
    } catch (const CVTError& error) {
        return std::unexpected(named(error));
    }
    auto part = MimePart::read_file(path);
    if (!part) return std::unexpected(named(part.error()));
    // An external() of 0 marks an inline part. Only those get a Content-ID and go through the
    // extension check below.
    part->is_inline = attachment->external() == 0;
    if (part->is_inline) {
        part->content_id = attachment->contentId();
        if (!part->content_id) log_warn("missing contentid for inline attachment " + attachment->description());
        // Only the text after the last dot counts: "photo.png.EXE" gives "exe" and is withheld,
        // "archive.tar.gz" gives "gz" and passes.
        auto dot = part->file_name.rfind('.');
        if (!part->file_name.empty() && dot != std::string::npos &&
            forbidden_extensions().contains(ascii_lower(part->file_name.substr(dot + 1)))) {
            log_warn("forbidden attachment " + part->file_name);
            // An empty optional inside a successful result: the file is withheld on purpose, which
            // callers must not take for a read error.
            return std::optional<CVTMimeAttachment>();
        }
    }
    // init_with_attachment builds the path a second time and can throw again; catching it here
    // keeps the promise that failures come back as values naming the attachment.
    try {
        return CVTMimeAttachment::init_with_attachment(attachment, std::make_shared<const MimePart>(std::move(*part)));
    } catch (const CVTError& error) {
        return std::unexpected(named(error));
    }
}

// For callers that can do without the file. A withheld file and an unreadable one both come back
// as none; only the unreadable one is logged here as an error.
std::optional<CVTMimeAttachment> CVTMimeUtility::mime_attachment(const std::shared_ptr<CVTAttachment>& attachment) {
    auto read = read_mime_attachment(attachment);
    if (read) return std::move(*read);
    log_error("mime attachment cannot be read " + read.error().text());
    return std::nullopt;
}

// A missing display name becomes an empty one, but an address without mail is dropped with a
// warning, as there is nothing to send to.
std::optional<MimeAddress> CVTMimeUtility::mime_address(const CVTAddress& address) {
    auto mail = address.mail();
    if (!mail) {
        log_warn("mime address without mail " + address.description());
        return std::nullopt;
    }
    return MimeAddress{address.fullName().value_or(""), *mail};
}

// Addresses without mail are left out, so the list can be shorter than the recipients stored in
// the message.
std::vector<MimeAddress> CVTMimeUtility::mime_addresses_of_type(const CVTMessage& message, recipient_type type) {
    std::vector<MimeAddress> list;
    for (auto& address : CVTAddressUtility::addresses_of_type(message, type))
        if (auto converted = mime_address(*address)) list.push_back(std::move(*converted));
    return list;
}

std::string CVTMimeUtility::build_mime(const CVTLocalMessage& draft, const std::optional<HeaderList>& extra_headers,
                                       std::int16_t include_attachments) {
    // Both checks come before any other work, since the sender's mail is needed for From and for
    // the domain of a generated Message-ID.
    auto sender = draft.sender();
    if (!sender) throw CVTError(data_error::missing_account);
    auto sender_mail = sender->mail();
    if (!sender_mail) throw CVTError(data_error::missing_email);

    MimeMessageBuilder builder;
    if (extra_headers)
        for (auto& [name, value] : *extra_headers) builder.add_header(name, value);
    if (auto subject = draft.subject()) builder.set_subject(*subject);
    auto stored_id = draft.messageId();
    auto id = stored_id ? stored_id->messageId() : std::nullopt;
    // A stored id is reused, so building the same draft again keeps its Message-ID. Without one,
    // each call generates a new id, and it is not written back to the draft here.
    builder.set_message_id(without_angle_brackets(id ? *id : CVTMimeMessageIdUtility::generate_message_id(*sender_mail)));
    // A reply names the messages it answers; a new draft has no such headers.
    if (auto in_reply_to = draft.inReplyTo(); !in_reply_to.empty()) builder.set_in_reply_to(identifier_texts(in_reply_to));
    if (auto references = draft.references(); !references.empty()) builder.set_references(identifier_texts(references));
    if (auto date = draft.date()) builder.set_date(*date);
    builder.set_from(MimeAddress{sender->name().value_or(""), *sender_mail});
    builder.set_to(mime_addresses_of_type(draft, recipient_type::to));
    builder.set_cc(mime_addresses_of_type(draft, recipient_type::cc));
    builder.set_bcc(mime_addresses_of_type(draft, recipient_type::bcc));
    builder.set_reply_to(mime_addresses_of_type(draft, recipient_type::replyto));

    std::vector<CVTMimeAttachment> inline_list;
    // With 0 or less no file is read and inline_list stays empty, so the HTML below keeps its
    // image sources as they are.
    if (include_attachments >= 1) {
        auto own = draft.attachments();
        // The draft's own files go as they are or not at all: a message must never leave without a file the
        // user attached. A signature's image that cannot be read is only left out.
        auto own_file = [](const std::shared_ptr<CVTAttachment>& attachment) {
            auto read = read_mime_attachment(attachment);
            if (!read) throw read.error();
            return std::move(*read);
        };
        // Two groups: related holds the images the HTML shows through their Content-ID, attached
        // holds the files listed beside the message.
        std::vector<std::shared_ptr<const MimePart>> related, attached;
        // Takes only inline attachments with a Content-ID, since "cid:" links have nothing else to
        // point at. An own file that cannot be read throws and ends the build; a signature's is
        // skipped.
        auto add_inline = [&](const std::shared_ptr<CVTAttachment>& attachment, bool is_own) {
            if (attachment->external() != 0 || attachment->contentId().value_or("").empty()) return;
            if (auto made = is_own ? own_file(attachment) : mime_attachment(attachment)) {
                // The part is shared with related before the move, which would leave made without
                // it. inline_list keeps the names and paths that the linking step compares.
                related.push_back(made->mime_attach);
                inline_list.push_back(std::move(*made));
            }
        };
        for (auto& attachment : own) add_inline(attachment, true);
        if (auto signature = draft.signature())
            for (auto& attachment : signature->signature_attachments()) add_inline(attachment, false);
        // Signature images are only ever shown inline, never attached.
        for (auto& attachment : own) {
            // Inline files were handled above; the test keeps them from being sent a second time
            // as attachments.
            if (attachment->external() != 1) continue;
            if (auto made = own_file(attachment)) attached.push_back(made->mime_attach);
        }
        builder.set_related_parts(std::move(related));
        builder.set_attachments(std::move(attached));
    }

    if (auto text = draft.text(); text && !text->empty()) builder.set_text_body(*text);
    if (auto html = draft.html()) {
        // Set before linking so that a body is in place if linking throws: the catch below only
        // logs, and the message then goes out with the draft's HTML unchanged.
        builder.set_html_body(*html);
        auto document = HtmlDocument::parse(*html);
        if (!document) throw document.error();
        // The draft's own text wins. Only when it is missing or empty is the plain-text body
        // derived from the HTML.
        if (builder.text_body().empty()) builder.set_text_body(document->plain_text());
        try {
            // Replaces the body set above with the serialised document, whose matching images now
            // point at the inline parts.
            builder.set_html_body(link_attachments_to_html(*document, inline_list));
        } catch (const CVTError& error) {
            log_error("link_attachments_to_html " + error.text());
        }
    }
    auto bytes = builder.data();
    if (!bytes) throw bytes.error();
    return *bytes;
}

// Other composer types, a forward among them, leave the thread id unset even when the draft has a
// thread.
gmail::Message CVTMimeUtility::gmail_draft_message(const CVTLocalMessageShadow& draft, std::string_view bytes) {
    gmail::Message message;
    message.raw = base64url_encode(bytes);
    bool reply = draft.c_type == composer_type::reply || draft.c_type == composer_type::reply_all;
    if (reply && draft.thread) {
        message.thread_id = gmail::GmailId::from_hex(draft.thread->gmail_thread_id);
        // An id that does not parse as hexadecimal is kept as text beside a zero number instead of
        // being dropped.
        if (!message.thread_id) message.thread_id = gmail::GmailId{0, draft.thread->gmail_thread_id};
    }
    return message;
}

}  // namespace vantor
