// Storing raw messages as temporary messages inside the caller's transaction.
#include <filesystem>

#include "CVTRawMessageUtility.h"
#include "FileBytes.h"
#include "Core/Singletons/Log.h"
#include "Platform/ObjectStore/Uuid.h"
#include "Content/Attachments/CVTAttachmentUtility.h"
#include "Content/Attachments/ExclusiveCopy.h"
#include "Content/Parsing/CVTAddressUtility.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTTempAttachment.h"
#include "Store/Model/CVTTempMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Threads/CVTThreadUtility.h"

namespace vantor {

namespace fs = std::filesystem;

// Fills the record in an order the later steps rely on: account, content and thread identifiers
// are in place before the message is attached to a thread, and the date is set before
// create_temp_attachment copies it to the attachments. Address and attachment records are made in
// the same transaction, and the new thread is the result.
std::shared_ptr<CVTThread> CVTRawMessageUtility::create_temp_message(const CVTRawMessage& raw,
                                                                     const std::shared_ptr<CVTAccount>& account,
                                                                     os::Transaction& transaction) {
    auto message = transaction.create<CVTTempMessage>();
    message->set_account(account);
    message->set_subject(raw.subject);
    message->set_text(raw.text);
    message->set_html(raw.html);
    message->set_date(raw.date);
    // A new identifier names no stored thread, so the message gets a thread of its own.
    std::string id = os::make_uuid_text();
    message->set_threadId(0);
    // Thread and message share the one fresh identifier, set before attach_message_to_thread
    // receives the message.
    message->set_gmailThreadId(id);
    message->set_gmailMessageId(id);
    auto thread = CVTThreadUtility::attach_message_to_thread(account, message, transaction).first;
    thread->set_temp(1);
    // Both file readers fill in a sender, falling back to default_sender_mail, but a raw message
    // built another way may have none and then leaves the field unset.
    if (raw.from) message->set_from(CVTAddressUtility::find_or_create_address(raw.from->mail, raw.from->name, transaction));
    CVTAddressUtility::set_addresses_of_type(*message, recipient_type::to, address_records(raw.to, transaction));
    CVTAddressUtility::set_addresses_of_type(*message, recipient_type::cc, address_records(raw.cc, transaction));
    CVTAddressUtility::set_addresses_of_type(*message, recipient_type::bcc, address_records(raw.bcc, transaction));
    CVTAddressUtility::set_addresses_of_type(*message, recipient_type::replyto,
                                             address_records(raw.reply_to, transaction));
    std::vector<std::shared_ptr<CVTAttachment>> attachments;
    for (const auto& attachment : raw.attachments) attachments.push_back(create_temp_attachment(message, attachment, transaction));
    message->set_attachments(attachments);
    return thread;
}

// Keeps the order of the input. An address for which no record comes back is left out instead of
// failing the message.
std::vector<std::shared_ptr<CVTAddress>> CVTRawMessageUtility::address_records(const std::vector<CVTRawAddress>& addresses,
                                                                               os::Transaction& transaction) {
    std::vector<std::shared_ptr<CVTAddress>> out;
    if (addresses.size() > CVTAddressUtility::max_header_addresses) {
        log_warn("message file with " + std::to_string(addresses.size()) + " addresses in one field: the first " +
                 std::to_string(CVTAddressUtility::max_header_addresses) + " kept");
    }
    for (const auto& address : addresses) {
        // The limit counts the records made, not the addresses looked at, so a skipped address
        // leaves room for a later one.
        if (out.size() == CVTAddressUtility::max_header_addresses) break;
        if (auto record = CVTAddressUtility::find_or_create_address(address.mail, address.name, transaction)) {
            out.push_back(std::move(record));
        }
    }
    return out;
}

// Returns a record even when its file could not be copied or read: failures inside the try block
// are logged, and the attachment is then stored without its kind flags.
std::shared_ptr<CVTTempAttachment> CVTRawMessageUtility::create_temp_attachment(
    const std::shared_ptr<CVTTempMessage>& message, const CVTRawAttachment& raw, os::Transaction& transaction) {
    auto attachment = transaction.create<CVTTempAttachment>();
    attachment->set_message(message);
    if (auto date = message->date()) attachment->set_date(*date);
    attachment->set_is_temp(1);
    attachment->set_size(raw.size);
    attachment->set_name(raw.name);
    // The stored flag is the inverse of the raw one: is_internal true gives 0, false gives 1.
    attachment->set_external(raw.is_internal ? 0 : 1);
    if (raw.content_id) attachment->set_contentId(*raw.content_id);
    try {
        // The destination is worked out from the record itself, so this comes after its fields are
        // set.
        fs::path path = CVTPathUtility::attachment_path(*attachment);
        std::error_code ec;
        // A file already at the destination is kept as it is. Otherwise the copy must happen while
        // the raw attachment still holds its folder, because local_url disappears with the last
        // owner.
        if (!fs::exists(path, ec)) copy_file_atomically(raw.local_url, path);
        // Reads the stored copy, not the temporary file, so the flags describe what the record
        // points to. A file above the limit ends in the log below.
        auto bytes = read_file_bytes(path, max_mime_message_bytes);
        if (!bytes) throw CVTError::platform(error_domain::file, bytes.error().value(), bytes.error().message());
        CVTAttachmentUtility::detect_kind_flags(*attachment, *bytes);
    } catch (const CVTError& error) {
        log_error("write_local_attachment_to_disk " + error.text());
    } catch (const std::exception& error) {
        log_error(std::string("write_local_attachment_to_disk ") + error.what());
    }
    return attachment;
}

}  // namespace vantor
