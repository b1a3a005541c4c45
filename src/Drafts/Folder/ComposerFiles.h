#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantor {

class CVTAttachment;

// The file of a stored attachment; nothing, after an error line with the prefix, when no path can be made.
std::optional<std::filesystem::path> stored_attachment_file(const CVTAttachment& attachment, std::string_view log_prefix);

// A name from mail or from the user as one file name of a composer folder: the base name after any "/" or
// "\", no NUL or control characters, no leading dots, capped in length; "Unknow" when nothing is left.
std::string composer_file_name(std::string_view name);

// Copies the regular file into the folder under the name, or the first free "name_N" form; the new file is
// created exclusively inside the folder, so no existing file or link is followed or replaced.
std::expected<std::filesystem::path, std::string> copy_into_composer_folder(const std::filesystem::path& source,
                                                                            const std::filesystem::path& folder,
                                                                            std::string_view name);

// Zips the contents of source_folder into a new file of folder named after the source folder without its
// extension, with ".zip" (or the first free numbered form). Links inside the source are not followed.
std::expected<std::filesystem::path, std::string> zip_into_composer_folder(const std::filesystem::path& source_folder,
                                                                           const std::filesystem::path& folder);

}  // namespace vantor
