#pragma once
#include <expected>
#include <filesystem>
#include <string>

#include "StoreError.h"

namespace vantor::os {

// The companion files SQLite keeps next to a store file: "-wal" and "-shm", in this order.
std::filesystem::path wal_file(const std::filesystem::path& file);
std::filesystem::path shm_file(const std::filesystem::path& file);

// Switches a closed store file back to a rollback journal (which folds the log into the file) and removes
// its "-shm" file; a missing "-shm" is no error.
std::expected<void, StoreError> finalize_store_file(const std::filesystem::path& file);

// Erases a closed store: folds the log back, moves the file and its companions into trash_folder under new
// UUID names and deletes them there in the background. A store file that is missing or cannot be opened is
// an error and no file is touched. When the trash folder cannot be made or the file moved there, the files
// are deleted where they are; failing to remove the store file then is an error too.
std::expected<void, StoreError> erase_store_file(const std::filesystem::path& file,
                                                 const std::filesystem::path& trash_folder);

}  // namespace vantor::os
