#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace vantor {

// The most Gmail takes as the attachments of one message.
inline constexpr std::uintmax_t gmail_attachments_limit = 25u * 1024 * 1024;

// What a file the user offers as an attachment is, read from its status alone (never opened, so a pipe or a
// device cannot hold the caller).
struct AttachableFile {
    bool folder = false;       // zipped when attached
    std::uintmax_t size = 0;   // of a regular file
};

// The file when it can be attached beside attachments of already_attached bytes: a regular file (or a link to
// one) that keeps the message within Gmail's limit, or a folder. Otherwise the words that tell the user why
// not, naming the file.
std::expected<AttachableFile, std::string> check_attachable(const std::filesystem::path& file,
                                                            std::uintmax_t already_attached);

}  // namespace vantor
