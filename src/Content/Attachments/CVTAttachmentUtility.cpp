/*
 * Turns parts of Gmail messages and files on disk into attachment records, each with a file at the
 * path CVTPathUtility gives for the record. Data that came with a message and data fetched later
 * both end in write_attachment_bytes, which writes the file and then sets the kind flags from it;
 * the caller marks the record downloaded only after that succeeds. Other functions read a
 * downloaded calendar file, or hand out copies in a chosen folder or in a temporary folder of
 * their own, which can be removed again by its name prefix. The functions keep no state between
 * calls: what they know is in the record and on disk.
 */
#include "CVTAttachmentUtility.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "Core/Utilities/AsciiText.h"
#include <cstdio>
#include <system_error>

#include "Content/Text/HeaderText.h"
#include "Core/Singletons/Log.h"
#include "ExclusiveCopy.h"
#include "ImageSize.h"
#include "Platform/Google/Base64Url.h"
#include "Platform/ObjectStore/Uuid.h"
#include "Platform/System/Paths.h"
#include "Store/Files/CVTPathUtility.h"
#include "Platform/Foundation/Localization.h"
#include "Store/Files/SafeFileName.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTLocalAttachment.h"
#include "Store/Model/CVTMessage.h"

namespace fs = std::filesystem;

namespace vantor {

namespace {
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The name from mail as one safe file name; "Unknown Name" when nothing usable is left.
std::string attachment_name(const std::string& choice) {
    // Unfolding comes first because a header value may run over several lines, and the line breaks
    // must be gone before the text is judged as a file name.
    std::string name = safe_file_name(unfold_header_value(choice));
    return name.empty() ? translated_file_name(N_("Unknown Name")) : name;
}
}  // namespace

bool CVTAttachmentUtility::looks_like_pdf(const CVTAttachment& a) {
    // The declared kind decides first; the extension is the fallback for a PDF sent under another
    // type, so "Report.PDF" counts whatever its kind says.
    if (a.mime() == attachment_kind::pdf) return true;
    auto name = a.name();
    return name && lower_ascii(path_extension(*name)) == "pdf";
}

bool CVTAttachmentUtility::looks_like_calendar(const CVTAttachment& a) {
    if (attachment_kind::is_calendar(a.mime())) return true;
    auto name = a.name();
    if (!name) return false;
    auto ext = lower_ascii(path_extension(*name));
    return ext == "ics" || ext == "vcs";
}

std::optional<CalendarEvent> CVTAttachmentUtility::calendar_event(const CVTAttachment& a) {
    // This relies on the flag that detect_kind_flags stored when the file was written, so a record
    // whose flags were never detected yields no event even if its name ends in ".ics".
    if (a.downloaded() == 0 || a.is_calendar() == 0) return std::nullopt;
    fs::path path;
    try {
        // Finding the path can throw, and callers are promised that nothing does, so the exception
        // ends here as a log line.
        path = CVTPathUtility::attachment_path(a);
    } catch (const std::exception& e) {
        log_error(std::string("calendar_event ") + e.what());
        return std::nullopt;
    }
    auto event = read_calendar_event_file(path);
    if (!event) {
        log_warn("calendar_event " + describe(event.error()));
        return std::nullopt;
    }
    return *event;
}

void CVTAttachmentUtility::detect_kind_flags(CVTAttachment& a, std::string_view data) {
    // The first match wins: PDF, then calendar, then image. The early returns keep PDF and
    // calendar bytes away from the image decoder. Both name checks read the record, so its name
    // and kind must be set before this is called.
    if (looks_like_pdf(a)) {
        a.set_is_pdf(1);
        return;
    }
    if (looks_like_calendar(a)) {
        a.set_is_calendar(1);
        return;
    }
    // A kind above zero that is not an image is taken as known and left alone. Zero or less means
    // unknown, and then the bytes decide.
    if (a.mime() > 0 && !attachment_kind::is_image(a.mime())) return;
    if (auto size = image_size_of(data)) {
        a.set_is_image(1);
        a.set_mime(attachment_kind::png);  // every decodable image counts as one kind
        a.set_image_w(size->width);
        a.set_image_h(size->height);
    }
}

namespace {
// Writes the bytes as the attachment's file and sets its kind flags from them.
bool write_attachment_bytes(CVTAttachment& a, std::string_view bytes) {
    try {
        auto path = CVTPathUtility::attachment_path(a);
        write_file_atomically(path, bytes);
    } catch (const std::exception& e) {
        log_error(std::string("write_attachment_to_disk ") + e.what());
        return false;
    }
    // Flags are set only once the file is in place, so a failed write leaves them as they were.
    // Marking the record downloaded is left to the caller.
    CVTAttachmentUtility::detect_kind_flags(a, bytes);
    return true;
}
}  // namespace

bool CVTAttachmentUtility::write_attachment_data(CVTAttachment& a, std::string_view data) {
    // Empty data counts as a failure, not as an empty file, so the caller does not mark the record
    // downloaded.
    if (data.empty()) return false;
    auto bytes = base64url_decode(data);
    if (!bytes) return false;
    return write_attachment_bytes(a, *bytes);
}

// Works in four steps: collect the headers, decide whether the part is an attachment at all, fill
// the record, and last write the data if it came along. A part refused in the second step leaves
// nothing in the transaction.
std::shared_ptr<CVTAttachment> CVTAttachmentUtility::attachment_from_part(const std::shared_ptr<CVTMessage>& message,
                                                                          const gmail::MessagePart& part,
                                                                          os::Transaction& transaction) {
    std::string type = lower_ascii(part.mime_type.value_or(""));
    std::string transfer, type_header, disposition, content_id;
    // Header names are compared in lower case, and when a header is repeated the last one wins
    // because each assignment overwrites the one before.
    for (auto& header : part.headers) {
        if (!header.name) continue;
        std::string name = lower_ascii(*header.name);
        std::string value = unfold_header_value(header.value.value_or(""));
        if (name == "content-transfer-encoding") transfer = lower_ascii(value);
        else if (name == "content-type") type_header = lower_ascii(value);
        else if (name == "content-disposition") disposition = lower_ascii(value);
        else if (name == "content-id") {
            // Only the angle brackets go: "<Img1@mail>" is kept as "Img1@mail". Unlike the other
            // values it is not lower-cased, since content ids are case-sensitive and the HTML body
            // refers to them by exact text.
            std::erase(value, '<');
            std::erase(value, '>');
            content_id = value;
        }
    }
    std::string file_name = unfold_header_value(part.filename.value_or(""));
    std::string lower_name = lower_ascii(file_name);

    // Gmail gives a large part an attachment id to fetch it by; a small one comes with its data in the
    // message instead (a patch, a signature, an invitation, a named HTML page). Data that is not web-safe
    // Base64 is left to the download when there is an id, and lost without one.
    const std::string no_data;
    // The named empty string makes both branches lvalues, so the reference binds to the part's own
    // data and a large body is not copied.
    const std::string& data = part.body && part.body->data ? *part.body->data : no_data;
    bool fetched_apart = part.body && !part.body->attachment_id.value_or("").empty();
    std::optional<std::string> bytes;
    if (!data.empty()) {
        bytes = base64url_decode(data);
        if (!bytes) log_warn("attachment data unreadable " + type);
    }
    // Decodable data alone is not enough, because body text arrives the same way. A text/plain
    // part with data but no file name, content id or attachment id fails both tests and is refused
    // below.
    bool carries_itself = bytes && (!file_name.empty() || !content_id.empty() || type == "text/calendar");
    if (!fetched_apart && !carries_itself) {
        log_warn("attachment not recognized " + type);
        return nullptr;
    }

    auto a = transaction.create<CVTAttachment>();
    a->set_message(message);
    a->set_date(message->date());
    a->set_content_type(type_header);
    a->set_content_disposition(disposition);
    a->set_content_transfer_encoding(transfer);
    a->set_contentId(content_id);
    a->set_uti(type);
    a->set_mime(file_kind(type, path_extension(lower_name)));
    if (attachment_kind::is_image(a->mime())) a->set_is_image(1);
    if (fetched_apart) a->set_gmailAttachmentId(part.body->attachment_id);
    // The body is certain to exist here: both ways past the check above need it, either for its
    // attachment id or for its data.
    a->set_size(part.body->size.value_or(0));

    // External means listed as an attachment rather than belonging to the body. An image/png part
    // with a content id stays internal, even with a file name. An application/pdf part with a
    // content id, a file name and the disposition "attachment" is external, but with "inline" it
    // is not. Without a content id a part is external in any case, and forces_external can only
    // turn the answer to external, never back.
    bool external;
    if (!content_id.empty()) {
        external = !contains(disposition, "inline") && !type.starts_with("image") && !file_name.empty();
    } else {
        external = true;
    }
    if (forces_external(type, lower_name)) external = true;

    a->set_external(external ? 1 : 0);
    // The last choice is reached only by a part with an attachment id, since one that carries its
    // own data has a name, a content id or the calendar type.
    std::string choice = !file_name.empty()    ? file_name
                         : !content_id.empty() ? content_id
                         : type == "text/calendar" ? std::string("calendar.vcs")
                                                   : translated_file_name(N_("Unknown Name"));
    a->set_name(attachment_name(choice));

    // This must follow set_name and set_mime, which the kind detection reads. If the write fails
    // the record is still returned, not marked downloaded; with an attachment id it can be fetched
    // later.
    if (bytes && write_attachment_bytes(*a, *bytes)) a->set_downloaded(1);
    return a;
}

void CVTAttachmentUtility::populate_local_attachment(CVTAttachment& a, bool is_internal, const std::string& content_id,
                                                     std::int64_t size, const std::string& name,
                                                     const fs::path& source, bool working_copy) {
    a.set_is_local(1);
    a.set_contentId(content_id);
    a.set_size(size);
    a.set_name(name.empty() ? std::string("attachment") : attachment_name(name));
    // There is no declared type for a local file, so the kind comes from the extension alone. It
    // is read from the name just stored, which is why set_name has to run first.
    a.set_mime(file_kind("", path_extension(lower_ascii(*a.name()))));
    a.set_external(is_internal ? 0 : 1);
    try {
        fs::path path = CVTPathUtility::attachment_path(a);
        // A file already at the path is taken as this attachment's content, and the source is not
        // read again.
        if (fs::exists(path)) {
            a.set_downloaded(1);
            return;
        }
        // Whole or not at all: a half copy left at the path would pass for the attachment next time.
        if (working_copy) {
            link_or_copy_file_atomically(source, path);
        } else {
            // Any other source may still be edited by its owner, and a link would carry such a
            // change into the attachment.
            copy_file_atomically(source, path);
        }
        a.set_downloaded(1);
    } catch (const std::exception& e) {
        log_error(std::string("populate_local_attachment ") + e.what());
    }
}

// The record is returned even when its file could not be copied; the caller can tell because
// downloaded was not set. The source is always copied here, never linked.
std::shared_ptr<CVTLocalAttachment> CVTAttachmentUtility::create_local_attachment(
    const std::shared_ptr<CVTMessage>& message, bool is_internal, const std::string& content_id, std::int64_t size,
    const std::string& name, const fs::path& source, os::Transaction& transaction) {
    auto a = transaction.create<CVTLocalAttachment>();
    a->set_message(message);
    a->set_date(message->date());
    populate_local_attachment(*a, is_internal, content_id, size, name, source);
    return a;
}

namespace {
// The folders copy_to_temp_folder makes, one per copy.
constexpr const char* temp_copy_prefix = "attachment-copy-";

// A vCalendar file is handed on as ".ics"; a long Excel name is cut so that the path stays at 230 characters
// (the rest of the folder kept whole).
std::string destination_name(std::string name, const fs::path& folder) {
    auto extension = lower_ascii(path_extension(name));
    std::string stem = fs::path(name).stem().string();
    // The extension was lower-cased for the comparison, so "Meeting.VCS" becomes "Meeting.ics"
    // too.
    if (extension == "vcs") name = stem + ".ics";
    constexpr std::size_t longest_path = 230;
    if ((extension == "xlsx" || extension == "xls") && (folder / name).string().size() > longest_path) {
        std::size_t folder_part = folder.string().size() + 1;
        if (folder_part < longest_path) name = utf8_prefix(stem, longest_path - folder_part) + "." + extension;
    }
    return name;
}

// The copy of copy_attachment_to_folder, its file created with the mode (before the umask).
std::optional<std::string> copy_to_folder(const std::string& source_path, const std::optional<std::string>& file_name,
                                          const std::optional<std::string>& folder, mode_t mode) {
    std::error_code ec;
    // The error code overload keeps a missing file from throwing, and a folder is refused as well.
    if (!fs::is_regular_file(source_path, ec)) return std::nullopt;
    std::string name = safe_file_name(file_name.value_or(""));
    if (name.empty()) name = safe_file_name(fs::path(source_path).filename().string());
    if (name.empty()) name = "attachment";
    if (!folder) return std::nullopt;
    name = destination_name(std::move(name), *folder);
    // The copy may end up under another name when this one is taken, so callers must use the
    // returned path and not build it from folder and name.
    auto copy = copy_file_exclusively(source_path, *folder, name, mode);
    if (!copy) {
        log_verbose("create_attachment_path " + copy.error());
        return std::nullopt;
    }
    return copy->string();
}
}  // namespace

std::optional<std::string> CVTAttachmentUtility::copy_attachment_to_folder(const std::string& source_path,
                                                                           const std::optional<std::string>& file_name,
                                                                           const std::optional<std::string>& folder) {
    // The umask takes its bits from 0666: with 022 the file ends up as 0644. Temporary copies ask
    // for 0600 instead, readable by their owner alone.
    return copy_to_folder(source_path, file_name, folder, 0666);
}

std::optional<std::string> CVTAttachmentUtility::copy_to_temp_folder(const CVTAttachment& attachment,
                                                                     const std::optional<std::string>& folder) {
    auto name = attachment.name();
    if (attachment.downloaded() == 0 || !name) return std::nullopt;
    std::string source;
    try {
        source = CVTPathUtility::attachment_path(attachment);
    } catch (const std::exception& e) {
        log_error(std::string("copy_to_temp_folder ") + e.what());
        return std::nullopt;
    }
    fs::path root = folder ? fs::path(*folder) : paths::user_temporary();
    if (!is_private_folder(root)) {  // a shared folder such as /tmp would let others see or swap the copy
        log_error("copy_to_temp_folder not a private folder " + root.string());
        return std::nullopt;
    }
    // A folder per copy lets each file keep its own name: two attachments called "a.pdf" do not
    // collide, and one can be removed without touching the other.
    auto own = make_unique_folder(root, temp_copy_prefix);
    if (!own) {
        log_error("copy_to_temp_folder " + own.error());
        return std::nullopt;
    }
    auto copy = copy_to_folder(source, name, own->string(), 0600);
    if (!copy) {
        std::error_code ignored;
        // Without a copy the new folder would stay behind empty, and the caller has no path to
        // remove it by.
        fs::remove_all(*own, ignored);
    }
    return copy;
}

bool CVTAttachmentUtility::remove_temp_copy(const std::string& path) {
    fs::path own = fs::path(path).parent_path();
    // The removal below is recursive, so the folder must carry the prefix and lie in a private
    // folder. A path such as "Documents/a.pdf" fails on the prefix, and nothing is deleted.
    if (!own.filename().string().starts_with(temp_copy_prefix) || !is_private_folder(own.parent_path())) {
        log_error("remove_temp_copy not a temporary copy " + path);
        return false;
    }
    std::error_code ec;
    fs::remove_all(own, ec);
    if (ec) log_error("remove_temp_copy " + ec.message() + ": " + own.string());
    return !ec;
}

int CVTAttachmentUtility::remove_temp_copies(const fs::path& folder) {
    int removed = 0;
    std::error_code ec;
    if (!is_private_folder(folder)) return 0;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (!entry.path().filename().string().starts_with(temp_copy_prefix)) continue;
        // Each entry has its own error code, so one that cannot be removed is left out of the
        // count and the rest are still tried.
        std::error_code gone;
        fs::remove_all(entry.path(), gone);
        if (!gone) ++removed;
    }
    return removed;
}

bool CVTAttachmentUtility::delete_attachment_file(const CVTAttachment& attachment) {
    CVTPathUtility::clean_attachment_folder(attachment, "cannot delete_attachment_file ");
    return true;
}

const std::vector<std::string>& CVTAttachmentUtility::image_extensions() {
    // Built on the first call and kept until the program ends, so the reference stays valid. The
    // entries are lower case and have no dot; compare them in that form.
    static const std::vector<std::string> extensions{"tif", "tiff", "jpg", "jpeg", "gif", "png", "ico", "bmp", "cur"};
    return extensions;
}

}  // namespace vantor
