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
    // The record of a part that is not an inline text or HTML body: fetched later by its attachment id, or
    // written at once from the data that came with it. Nothing (and no record) for a part with neither, or
    // whose data without an id is not web-safe Base64 or names no file, content id or calendar.
    static std::shared_ptr<CVTAttachment> attachment_from_part(const std::shared_ptr<CVTMessage>& message,
                                                               const gmail::MessagePart& part,
                                                               os::Transaction& transaction);
    // working_copy: source is a private copy of ours (a composer's), linked rather than copied again.
    static void populate_local_attachment(CVTAttachment& attachment, bool is_internal, const std::string& content_id,
                                          std::int64_t size, const std::string& name,
                                          const std::filesystem::path& source, bool working_copy = false);
    static std::shared_ptr<CVTLocalAttachment> create_local_attachment(const std::shared_ptr<CVTMessage>& message,
                                                                       bool is_internal, const std::string& content_id,
                                                                       std::int64_t size, const std::string& name,
                                                                       const std::filesystem::path& source,
                                                                       os::Transaction& transaction);
    // Copies the file into the folder under its name (file_name, else the source's) and answers the new
    // path, or nothing. The name is made one safe file name; ".vcs" becomes ".ics"; an existing file is
    // never replaced: a taken name gets "_1", "_2"... before its extension.
    static std::optional<std::string> copy_attachment_to_folder(const std::string& source_path,
                                                                const std::optional<std::string>& file_name,
                                                                const std::optional<std::string>& folder);
    // A copy of a downloaded attachment under its own name, in a new folder of its own with a random name
    // (mode 0700) inside folder, which must be private to this user; the private temporary folder when none
    // is given. Nothing for an attachment not downloaded or without a name. The owner of the copy removes it
    // with remove_temp_copy once done with it.
    static std::optional<std::string> copy_to_temp_folder(const CVTAttachment& attachment,
                                                          const std::optional<std::string>& folder = std::nullopt);
    // Removes a copy made by copy_to_temp_folder with its folder; refuses any other path.
    static bool remove_temp_copy(const std::string& path);
    // Removes every copy left in the folder (at start-up nothing shows them any more); how many.
    static int remove_temp_copies(const std::filesystem::path& folder);
    // Removes the attachment's file (after the commit when called inside a transaction); always true.
    static bool delete_attachment_file(const CVTAttachment& attachment);

    // The file types of the insert-image panel.
    static const std::vector<std::string>& image_extensions();
};

}  // namespace vantor
