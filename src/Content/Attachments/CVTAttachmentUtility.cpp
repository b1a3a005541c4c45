#include "CVTAttachmentUtility.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "Core/Utilities/AsciiText.h"
#include <cstdio>
#include <system_error>

#include "Content/Text/HeaderText.h"
#include "Core/Singletons/Log.h"
#include "ImageSize.h"
#include "Platform/Google/Base64Url.h"
#include "Platform/ObjectStore/Uuid.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Files/SafeFileName.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTLocalAttachment.h"
#include "Store/Model/CVTMessage.h"

namespace fs = std::filesystem;

namespace vantor {

namespace {
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Writes beside the target and renames over it: readers see the old file or the whole new one.
void write_file_atomically(const fs::path& path, std::string_view bytes) {
    fs::path temporary = path;
    temporary += ".part-" + os::make_uuid_text();
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + temporary.string());
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            throw std::system_error(error, std::generic_category(), "write " + temporary.string());
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(temporary.c_str());
        throw std::system_error(errno, std::generic_category(), "sync " + temporary.string());
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary);
        throw std::system_error(ec, "rename " + path.string());
    }
}

// The name from mail as one safe file name; "Unknown Name" when nothing usable is left.
std::string attachment_name(const std::string& choice) {
    std::string name = safe_file_name(unfold_header_value(choice));
    return name.empty() ? std::string("Unknown Name") : name;
}
}  // namespace

bool CVTAttachmentUtility::looks_like_pdf(const CVTAttachment& a) {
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
    if (a.downloaded() == 0 || a.is_calendar() == 0) return std::nullopt;
    fs::path path;
    try {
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
    if (looks_like_pdf(a)) {
        a.set_is_pdf(1);
        return;
    }
    if (looks_like_calendar(a)) {
        a.set_is_calendar(1);
        return;
    }
    if (a.mime() > 0 && !attachment_kind::is_image(a.mime())) return;
    if (auto size = image_size_of(data)) {
        a.set_is_image(1);
        a.set_mime(attachment_kind::png);  // every decodable image counts as one kind
        a.set_image_w(size->width);
        a.set_image_h(size->height);
    }
}

bool CVTAttachmentUtility::write_attachment_data(CVTAttachment& a, std::string_view data) {
    if (data.empty()) return false;
    auto bytes = base64url_decode(data);
    if (!bytes) return false;
    try {
        auto path = CVTPathUtility::attachment_path(a);
        write_file_atomically(path, *bytes);
    } catch (const std::exception& e) {
        log_error(std::string("write_attachment_to_disk ") + e.what());
        return false;
    }
    detect_kind_flags(a, *bytes);
    return true;
}

std::shared_ptr<CVTAttachment> CVTAttachmentUtility::attachment_from_part(const std::shared_ptr<CVTMessage>& message,
                                                                          const gmail::MessagePart& part,
                                                                          os::Transaction& transaction) {
    std::string type = lower_ascii(part.mime_type.value_or(""));
    // A part Gmail gives no attachment id can never be fetched: no record (checked before one is made).
    if (!part.body || part.body->attachment_id.value_or("").empty()) {
        log_warn("attachment not recognized " + type);
        return nullptr;
    }
    auto a = transaction.create<CVTAttachment>();
    a->set_message(message);
    a->set_date(message->date());

    std::string transfer, type_header, disposition, content_id;
    for (auto& header : part.headers) {
        if (!header.name) continue;
        std::string name = lower_ascii(*header.name);
        std::string value = unfold_header_value(header.value.value_or(""));
        if (name == "content-transfer-encoding") transfer = lower_ascii(value);
        else if (name == "content-type") type_header = lower_ascii(value);
        else if (name == "content-disposition") disposition = lower_ascii(value);
        else if (name == "content-id") {
            std::erase(value, '<');
            std::erase(value, '>');
            content_id = value;
        }
    }
    a->set_content_type(type_header);
    a->set_content_disposition(disposition);
    a->set_content_transfer_encoding(transfer);

    std::string file_name = unfold_header_value(part.filename.value_or(""));
    std::string lower_name = lower_ascii(file_name);
    a->set_contentId(content_id);
    a->set_uti(type);
    a->set_mime(file_kind(type, path_extension(lower_name)));
    if (attachment_kind::is_image(a->mime())) a->set_is_image(1);
    a->set_gmailAttachmentId(part.body->attachment_id);
    a->set_size(part.body->size.value_or(0));

    bool external;
    if (!content_id.empty()) {
        external = !contains(disposition, "inline") && !type.starts_with("image") && !file_name.empty();
    } else {
        external = true;
    }
    if (forces_external(type, lower_name)) external = true;

    a->set_external(external ? 1 : 0);
    std::string choice = !file_name.empty()    ? file_name
                         : !content_id.empty() ? content_id
                         : type == "text/calendar" ? std::string("calendar.vcs")
                                                   : std::string("Unknown Name");
    a->set_name(attachment_name(choice));

    if (part.body->data && write_attachment_data(*a, *part.body->data)) a->set_downloaded(1);
    return a;
}

void CVTAttachmentUtility::populate_local_attachment(CVTAttachment& a, bool is_internal, const std::string& content_id,
                                                     std::int64_t size, const std::string& name,
                                                     const fs::path& source) {
    a.set_is_local(1);
    a.set_contentId(content_id);
    a.set_size(size);
    a.set_name(name.empty() ? std::string("attachment") : attachment_name(name));
    a.set_mime(file_kind("", path_extension(lower_ascii(*a.name()))));
    a.set_external(is_internal ? 0 : 1);
    try {
        fs::path path = CVTPathUtility::attachment_path(a);
        if (fs::exists(path)) {
            a.set_downloaded(1);
            return;
        }
        fs::copy_file(source, path);
        a.set_downloaded(1);
    } catch (const std::exception& e) {
        log_error(std::string("populate_local_attachment ") + e.what());
    }
}

std::shared_ptr<CVTLocalAttachment> CVTAttachmentUtility::create_local_attachment(
    const std::shared_ptr<CVTMessage>& message, bool is_internal, const std::string& content_id, std::int64_t size,
    const std::string& name, const fs::path& source, os::Transaction& transaction) {
    auto a = transaction.create<CVTLocalAttachment>();
    a->set_message(message);
    a->set_date(message->date());
    populate_local_attachment(*a, is_internal, content_id, size, name, source);
    return a;
}

const std::vector<std::string>& CVTAttachmentUtility::image_extensions() {
    static const std::vector<std::string> extensions{"tif", "tiff", "jpg", "jpeg", "gif", "png", "ico", "bmp", "cur"};
    return extensions;
}

}  // namespace vantor
