/*
 * Derives the options a store file is opened with and hands its two maintenance operations to the
 * object store, turning that layer's errors into CVTError for the callers.
 */
#include "STRCustomSQLiteStore.h"

#include "Core/Config/CVTConfig.h"
#include "Platform/ObjectStore/StoreFiles.h"
#include "Platform/System/Paths.h"

namespace vantor {

STRCustomSQLiteStore::STRCustomSQLiteStore(std::filesystem::path file, int option_flags)
    : file_(std::move(file)), flags_(option_flags) {}

STRCustomSQLiteStore::Options STRCustomSQLiteStore::options_for(int flags) const {
    Options options = store_options();
    // Tested as one bit, so other flags may be set beside it: 4 or 5 turns both switches on, 3
    // leaves the store options as they are.
    if (flags & lightweight_migration) {
        options.migrate_automatically = true;
        options.infer_mapping = true;
    }
    return options;
}

namespace {
std::expected<void, CVTError> as_cvt(const std::expected<void, os::StoreError>& result) {
    if (result) return {};
    return std::unexpected(CVTError::platform(error_domain::store, result.error().code(), result.error().what()));
}
}  // namespace

std::expected<void, CVTError> STRCustomSQLiteStore::finalize() const { return as_cvt(os::finalize_store_file(file_)); }

std::expected<void, CVTError> STRCustomSQLiteStore::erase() const {
    return as_cvt(os::erase_store_file(file_, trash_folder()));
}

std::filesystem::path STRCustomSQLiteStore::trash_folder() {
    // Without a bundle identifier the general folder name takes its place.
    std::string folder = BundleInfo::main().identifier.value_or(paths::app_folder_name);
    return paths::caches() / folder / "trash";
}

}  // namespace vantor
