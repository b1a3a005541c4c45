#pragma once
// Copies of attachment files into folders: never over an existing file, never outside the folder, and never
// a half file left behind.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vantor {

// The name with "_n" inserted before its extension ("report.pdf", 2 -> "report_2.pdf"), its stem shortened
// so that the whole still fits in one file name.
std::string numbered_file_name(const std::string& name, long n);

// Copies the regular file at source into folder as name, or as the first free numbered name (from 1). Each
// candidate is created with O_EXCL inside the opened folder, so an existing file or link is never replaced
// and a name can never lead elsewhere; a copy that fails is removed. name must be one safe path component.
// Answers the new file's path, or the failure's text.
std::expected<std::filesystem::path, std::string> copy_file_exclusively(const std::filesystem::path& source,
                                                                        const std::filesystem::path& folder,
                                                                        const std::string& name, mode_t mode);

// The file at path written whole or not at all: the bytes go to a side file in the same folder, which is
// synced and renamed over path, so readers see the old file or the whole new one; on failure the side file
// is removed and path is left as it was. Throws std::system_error. A file that is made again whenever it is
// needed (a rendered page) can skip the sync: synced false.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes, bool synced = true);
// The same with the bytes of the regular file at source.
void copy_file_atomically(const std::filesystem::path& source, const std::filesystem::path& path);
// The same by a hard link to source where the file system allows one, so its bytes are not written again;
// for a private working copy that nothing writes in place. Copies otherwise.
void link_or_copy_file_atomically(const std::filesystem::path& source, const std::filesystem::path& path);

// A folder only this user can enter: a real folder (not a link) owned by this user, with no permission for
// group or others.
bool is_private_folder(const std::filesystem::path& folder);

// A new folder with a random name ("<prefix>XXXXXX", mode 0700) inside folder.
std::expected<std::filesystem::path, std::string> make_unique_folder(const std::filesystem::path& folder,
                                                                     const std::string& prefix);

}  // namespace vantor
