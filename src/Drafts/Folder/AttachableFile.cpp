#include "AttachableFile.h"

#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace vantor {

namespace {
std::string quoted_name(const std::filesystem::path& file) {
    auto name = file.filename().string();
    if (name.empty()) name = file.string();
    return "\u201c" + name + "\u201d";
}

std::string formatted_size(std::uintmax_t bytes) {
    g_autofree char* text = g_format_size(static_cast<guint64>(bytes));
    return text;
}
}  // namespace

std::expected<AttachableFile, std::string> check_attachable(const std::filesystem::path& file,
                                                            std::uintmax_t already_attached) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        return std::unexpected(quoted_name(file) + " cannot be attached: " + std::strerror(errno) + ".");
    }
    if (S_ISDIR(info.st_mode)) return AttachableFile{true, 0};
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected(quoted_name(file) + " cannot be attached: it is no file or folder (a pipe, a device or a "
                                                   "socket is never read).");
    }
    auto size = static_cast<std::uintmax_t>(info.st_size);
    if (size > gmail_attachments_limit || already_attached > gmail_attachments_limit - size) {
        return std::unexpected(quoted_name(file) + " (" + formatted_size(size) + ") is not attached: Gmail takes at most " +
                               formatted_size(gmail_attachments_limit) + " of attachments in a message.");
    }
    return AttachableFile{false, size};
}

}  // namespace vantor
