// Reading .eml and TNEF files into raw messages.
#include "CVTRawMessageUtility.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "Core/Singletons/Log.h"
#include "LibytnefHelper.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/ObjectStore/Uuid.h"
#include "Platform/System/Paths.h"
#include "FileBytes.h"
#include "RtfText.h"
#include "Store/Files/SafeFileName.h"
#include "Content/Attachments/AttachmentKinds.h"
#include "Content/Parsing/CVTMimePartUtility.h"
#include "Content/Text/CharsetDecoding.h"
#include "Content/Text/HeaderText.h"
#include "Core/Utilities/AsciiText.h"

namespace vantor {

namespace fs = std::filesystem;

namespace {

// Keeps the numeric code of the system error and adds the path to its text, as in "No such file or
// directory: /tmp/a.eml".
CVTError file_error(const std::error_code& ec, const fs::path& path) {
    return CVTError::platform(error_domain::file, ec.value(), ec.message() + ": " + path.string());
}

std::expected<std::string, CVTError> read_file(const std::string& path) {
    auto bytes = read_file_bytes(path, max_mime_message_bytes);
    if (!bytes) return std::unexpected(file_error(bytes.error(), path));
    return std::move(*bytes);
}

// A missing list gives an empty result, but one address without a mailbox fails the whole list,
// and with it the message being read.
std::expected<std::vector<CVTRawAddress>, CVTError> raw_addresses(const MimeAddressList& list) {
    std::vector<CVTRawAddress> out;
    if (!list) return out;
    for (const auto& address : *list) {
        auto raw = CVTRawMessageUtility::raw_address(address);
        if (!raw) return std::unexpected(raw.error());
        out.push_back(std::move(*raw));
    }
    return out;
}

// Shared by both TNEF entry points; the reader has done its parsing in its constructor. Only
// sender, date, subject, body and attachments are filled, so the recipient lists stay empty.
std::expected<CVTRawMessagePtr, CVTError> raw_message_of_tnef(LibytnefHelper& reader) {
    if (reader.parseResult < 0) return std::unexpected(CVTError(attachment_error::parse_tnef));
    auto raw = std::make_shared<CVTRawMessage>();
    // Without a usable date the raw message keeps its default, the time it was created.
    if (reader.date) raw->date = *reader.date;
    if (reader.subject) raw->subject = *reader.subject;
    raw->from = CVTRawAddress{reader.from.value_or(CVTRawMessageUtility::default_sender_mail), ""};
    if (reader.bodyHTML && !reader.bodyHTML->empty()) raw->html = *reader.bodyHTML;
    if (reader.body && !reader.body->empty()) raw->text = *reader.body;
    // RTF is a last resort, used only when neither HTML nor plain text gave any content. RTF that
    // cannot be read then fails the message instead of leaving it blank.
    if (raw->html.empty() && raw->text.empty() && reader.bodyRTF && !reader.bodyRTF->empty()) {
        auto text = rtf_plain_text(std::string_view(reinterpret_cast<const char*>(reader.bodyRTF->data()),
                                                    reader.bodyRTF->size()));
        if (!text) return std::unexpected(CVTError::platform("RTF", 1, "the RTF body cannot be read"));
        raw->text = std::move(*text);
    }
    for (const auto& item : reader.fileItems) {
        // Contacts, tasks and appointments nested in the file are not attachments of the message.
        auto* file = dynamic_cast<LibytnefFileItem*>(item.get());
        if (!file) continue;
        // TNEF attachments are passed as not internal, so they are stored as external, and they
        // carry no content id.
        auto attachment = CVTRawMessageUtility::write_raw_attachment(file->name, file->fileData(), false);
        // One attachment that cannot be written gives up the whole message. The folders written so
        // far go too, since the raw message was their owner.
        if (!attachment) return std::unexpected(attachment.error());
        raw->attachments.push_back(std::move(*attachment));
    }
    return raw;
}

}  // namespace

// Uses the error_code form because a filesystem exception leaving a destructor would end the
// program; a folder that cannot be removed is only logged.
TemporaryFolder::~TemporaryFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
    if (ec) log_warn("raw_message_temp_cleanup " + ec.message());
}

// Only names the folder; write_raw_attachment creates it when it is needed.
fs::path CVTRawMessageUtility::temporary_root() { return paths::user_temporary() / "RawMessages"; }

std::expected<CVTRawMessagePtr, CVTError> CVTRawMessageUtility::parse_eml(const std::string& path) {
    auto bytes = read_file(path);
    if (!bytes) return std::unexpected(bytes.error());
    return parse_eml_bytes(*bytes);
}

// Any invalid address or attachment fails the whole message, so a caller gets either a complete
// raw message or an error. Temporary files already written are removed when the unfinished message
// is released.
std::expected<CVTRawMessagePtr, CVTError> CVTRawMessageUtility::parse_eml_bytes(std::string_view bytes) {
    auto parsed = parse_mime_message(bytes);
    if (!parsed) return std::unexpected(CVTError(attachment_error::parse_mime_message));
    auto raw = std::make_shared<CVTRawMessage>();
    raw->subject = parsed->subject.value_or("");
    // The received date wins over the message's own date; with neither, the creation time of the
    // raw message stays.
    if (parsed->received_date) {
        raw->date = *parsed->received_date;
    } else if (parsed->date) {
        raw->date = *parsed->date;
    }
    // A missing sender gets the placeholder, but a sender that is present without a mailbox is an
    // error.
    if (parsed->sender) {
        auto from = raw_address(*parsed->sender);
        if (!from) return std::unexpected(from.error());
        raw->from = std::move(*from);
    } else {
        raw->from = CVTRawAddress{default_sender_mail, ""};
    }
    // Pairs each parsed list with its target field, so the four recipient fields share one
    // conversion and one failure path.
    std::pair<const MimeAddressList*, std::vector<CVTRawAddress>*> lists[] = {
        {&parsed->to, &raw->to}, {&parsed->cc, &raw->cc}, {&parsed->bcc, &raw->bcc}, {&parsed->reply_to, &raw->reply_to}};
    for (auto [source, target] : lists) {
        auto addresses = raw_addresses(*source);
        if (!addresses) return std::unexpected(addresses.error());
        *target = std::move(*addresses);
    }
    raw->text = parsed->plain_text;
    raw->html = parsed->html;
    if (parsed->main_part) {
        for (const auto& part : attachment_parts(parsed->main_part)) {
            auto attachment = raw_attachment_from_part(*part);
            if (!attachment) return std::unexpected(attachment.error());
            raw->attachments.push_back(std::move(*attachment));
        }
    }
    return raw;
}

// The reader has to outlive the conversion: its file items were given pointers into structures
// that its destructor frees. By the time it goes, the attachment bytes are in files.
std::expected<CVTRawMessagePtr, CVTError> CVTRawMessageUtility::parse_tnef(const std::string& path) {
    LibytnefHelper reader{fs::path(path)};
    return raw_message_of_tnef(reader);
}

std::expected<CVTRawMessagePtr, CVTError> CVTRawMessageUtility::parse_tnef_bytes(std::span<const std::uint8_t> bytes) {
    LibytnefHelper reader{bytes};
    return raw_message_of_tnef(reader);
}

// Takes a shared pointer because the part itself can be one of the results. It also changes the
// tree: a named top-level part loses its inline mark, which raw_attachment_from_part reads later.
std::vector<std::shared_ptr<MimePart>> CVTRawMessageUtility::attachment_parts(const std::shared_ptr<MimePart>& self) {
    std::vector<std::shared_ptr<MimePart>> out;
    MimePart& part = *self;
    // A calendar as the top-level part is the only result, with or without a name.
    if (part.mime_type == "text/calendar") return {self};
    if (part.file_name && !part.file_name->empty()) {
        // A named top-level part is an attachment proper, even when marked inline.
        part.is_inline = false;
        out.push_back(self);
    }
    for (const auto& leaf : CVTMimePartUtility::leaf_parts(part)) {
        // A nested message is not listed as an attachment; the attachments inside it join the
        // outer list instead. A forwarded message holding a.pdf therefore contributes a.pdf.
        if (leaf->is_message) {
            if (leaf->message_main_part) {
                auto inner = attachment_parts(leaf->message_main_part);
                out.insert(out.end(), inner.begin(), inner.end());
            }
        } else if ((leaf->file_name && !leaf->file_name->empty()) || (leaf->content_id && !leaf->content_id->empty()) ||
                   leaf->is_inline) {
            // A name, a content id or an inline mark is enough. A leaf with none of them, such as
            // plain body text, is left out.
            out.push_back(leaf);
        }
    }
    return out;
}

// Decides whether the part is internal and under which name it is written. The errors returned
// here make parse_eml_bytes fail as a whole.
std::expected<CVTRawAttachment, CVTError> CVTRawMessageUtility::raw_attachment_from_part(const MimePart& part) {
    if (part.is_multipart || part.is_message) {
        log_error("raw_attachment_from_part part is not an attachment part");
        return std::unexpected(CVTError(attachment_error::invalid_mime_attachment));
    }
    if (!part.data) {
        log_error("raw_attachment_from_part attachment part has no data");
        return std::unexpected(CVTError(attachment_error::invalid_mime_attachment_data));
    }
    std::string content_id = part.content_id.value_or("");
    std::string file_name = part.file_name.value_or("");
    std::string lower_name = lower_ascii(file_name);
    std::string lower_type = lower_ascii(part.mime_type);
    bool image = !content_id.empty() && lower_type.starts_with("image");
    bool content_id_only = !content_id.empty() && file_name.empty();
    // forces_external overrules the other signs. Otherwise an image/png part with content id
    // "logo1" is internal even when named logo.png, while a named application/pdf part with a
    // content id is external unless it is marked inline.
    bool internal = !forces_external(lower_type, lower_name) && (part.is_inline || image || content_id_only);
    std::string name;
    auto unknown = translated_file_name(N_("Unknown"));
    if (internal) {
        name = file_name.empty() ? unknown : file_name;
    } else {
        // The content id can serve as the name only for a part that forces_external kept out,
        // since an unnamed part with a content id is otherwise internal. With neither, an
        // application/pdf part becomes "Unknown.pdf" in an untranslated build and a text/calendar
        // part "calendar.vcs".
        name = !file_name.empty() ? file_name : content_id;
        if (name.empty()) name = lower_type.contains("calendar") ? "calendar.vcs"
                                 : lower_type.contains("pdf")    ? unknown + ".pdf"
                                                                 : unknown;
    }
    auto attachment = write_raw_attachment(name, *part.data, internal);
    // Set even when empty, unlike for TNEF attachments, where it stays unset.
    if (attachment) attachment->content_id = content_id;
    return attachment;
}

// Writes the bytes under a fresh UUID folder, so two attachments with the same name cannot
// overwrite each other.
std::expected<CVTRawAttachment, CVTError> CVTRawMessageUtility::write_raw_attachment(const std::string& name,
                                                                                     std::span<const std::uint8_t> bytes,
                                                                                     bool is_internal) {
    // Reducing the name can leave nothing, so the translated default stands in.
    std::string file_name = safe_file_name(name);
    if (file_name.empty()) file_name = translated_file_name(N_("Unknown"));
    fs::path root = temporary_root();
    fs::path folder_path = root / os::make_uuid_text();
    // The root comes first because the attachment's folder lies inside it. A failure of either is
    // reported as permission_denied, whatever the cause.
    if (!paths::create_private_folder(root) || !paths::create_private_folder(folder_path)) {
        return std::unexpected(file_error(std::make_error_code(std::errc::permission_denied), folder_path));
    }
    // From here on the folder has an owner, so each early return below also removes it with
    // whatever was written.
    auto folder = std::make_shared<const TemporaryFolder>(folder_path);
    fs::path file;
    // join_inside throws, while this method reports failures as values, so the error is converted
    // here.
    try {
        file = join_inside(folder_path, file_name);
    } catch (const CVTError& error) {
        return std::unexpected(error);
    }
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closed before the check, because buffered bytes may reach the disk only now and a full
        // disk would otherwise go unnoticed.
        out.close();
        if (!out) return std::unexpected(file_error(std::make_error_code(std::errc::io_error), file));
    }
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    if (ec) return std::unexpected(file_error(ec, file));
    CVTRawAttachment attachment;
    // The name reported is the reduced one used on disk, not the name passed in.
    attachment.name = file.filename().string();
    attachment.size = static_cast<std::int64_t>(size);
    attachment.local_url = file;
    attachment.is_internal = is_internal;
    attachment.folder = std::move(folder);
    return attachment;
}

// The mailbox is required; the display name may be empty.
std::expected<CVTRawAddress, CVTError> CVTRawMessageUtility::raw_address(const MimeAddress& address) {
    if (!address.mailbox || address.mailbox->empty()) return std::unexpected(CVTError(data_error::invalid_email));
    return CVTRawAddress{*address.mailbox, address.display_name};
}

}  // namespace vantor
