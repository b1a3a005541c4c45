/*
 * Decides whether a file can be attached to a message, from its stat result alone. Folders pass,
 * regular files pass if the message stays within the size limit, and everything else is refused
 * with a translated sentence for the user.
 */
#include "AttachableFile.h"

#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {
std::string shown_name(const std::filesystem::path& file) {
    // A path that ends in a slash has an empty file name, so the whole path is shown instead.
    auto name = file.filename().string();
    return name.empty() ? file.string() : name;
}

std::string formatted_size(std::uintmax_t bytes) {
    // GLib allocates the text; g_autofree releases it after the returned string has been copied
    // from it.
    g_autofree char* text = g_format_size(static_cast<guint64>(bytes));
    return text;
}
}  // namespace

std::expected<AttachableFile, std::string> check_attachable(const std::filesystem::path& file,
                                                            std::uintmax_t already_attached) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        return std::unexpected(format_text("\u201c%s\u201d cannot be attached: %s.", {shown_name(file), std::strerror(errno)}));
    }
    // A folder's packed size is not known yet, so it is reported as 0 and not held against the
    // limit here.
    if (S_ISDIR(info.st_mode)) return AttachableFile{true, 0};
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected(format_text("\u201c%s\u201d cannot be attached: it is no file or folder (a pipe, a device "
                                           "or a socket is never read).",
                                           shown_name(file)));
    }
    auto size = static_cast<std::uintmax_t>(info.st_size);
    // Testing size first keeps the unsigned subtraction from wrapping. With 20 MiB attached, a 5
    // MiB file leaves exactly 20 MiB and passes, while a 6 MiB file leaves 19 MiB and is refused.
    if (size > gmail_attachments_limit || already_attached > gmail_attachments_limit - size) {
        return std::unexpected(format_text("\u201c%s\u201d (%s) is not attached: Gmail takes at most %s of attachments in a "
                                           "message.",
                                           {shown_name(file), formatted_size(size), formatted_size(gmail_attachments_limit)}));
    }
    return AttachableFile{false, size};
}

}  // namespace vantor
