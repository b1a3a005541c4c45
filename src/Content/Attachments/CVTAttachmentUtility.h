#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AttachmentKinds.h"
#include "CalendarEvent.h"
#include "Platform/Google/Resources/GmailMessage.h"
#include "Platform/ObjectStore/Context.h"

namespace vantor {

class CVTAttachment;
class CVTLocalAttachment;
class CVTMessage;

// Attachment records and their kinds: the record of one part of a Gmail message, writing fetched data as
// the attachment's file, and attachments of local drafts made from files on disk. No operation throws:
// failures answer false or nothing and are logged.
struct CVTAttachmentUtility {
    static bool looks_like_pdf(const CVTAttachment& attachment);
    static bool looks_like_calendar(const CVTAttachment& attachment);
    // The first event of a downloaded calendar attachment, read in place (no copy); nothing, with a log line
    // saying why, when it is not downloaded, not a calendar or cannot be read.
    static std::optional<CalendarEvent> calendar_event(const CVTAttachment& attachment);
    // is_pdf, is_calendar, or for unknown and image kinds the image flag, kind and size from the bytes.
    static void detect_kind_flags(CVTAttachment& attachment, std::string_view data);
    // Web-safe Base64 data written as the attachment's file in one atomic write.
    static bool write_attachment_data(CVTAttachment& attachment, std::string_view data);
    // The record of a part that is not an inline text or HTML body; nothing (and no record) for a part
    // without an attachment id.
    static std::shared_ptr<CVTAttachment> attachment_from_part(const std::shared_ptr<CVTMessage>& message,
                                                               const gmail::MessagePart& part,
                                                               os::Transaction& transaction);
    static void populate_local_attachment(CVTAttachment& attachment, bool is_internal, const std::string& content_id,
                                          std::int64_t size, const std::string& name,
                                          const std::filesystem::path& source);
    static std::shared_ptr<CVTLocalAttachment> create_local_attachment(const std::shared_ptr<CVTMessage>& message,
                                                                       bool is_internal, const std::string& content_id,
                                                                       std::int64_t size, const std::string& name,
                                                                       const std::filesystem::path& source,
                                                                       os::Transaction& transaction);
    // The file types of the insert-image panel.
    static const std::vector<std::string>& image_extensions();
};

}  // namespace vantor
