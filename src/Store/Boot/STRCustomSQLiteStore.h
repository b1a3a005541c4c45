#pragma once
#include <expected>
#include <filesystem>
#include <string>

#include "Core/Errors/CVTError.h"

namespace vantor {

// The store file's own maintenance: the options it is opened with and the two operations on a closed file,
// finalize (back to a rollback journal) and erase (through a trash folder in the user's caches).
class STRCustomSQLiteStore {
public:
    // The option flag that allows migrating a store written with an earlier model when it is opened.
    static constexpr int lightweight_migration = 4;

    struct Options {
        std::string journal_mode;
        bool migrate_automatically = false;
        bool infer_mapping = false;
        bool operator==(const Options&) const = default;
    };

    explicit STRCustomSQLiteStore(std::filesystem::path file, int option_flags = lightweight_migration);

    const std::filesystem::path& file_url() const { return file_; }
    int option_flags() const { return flags_; }
    // Fixed at creation: the write-ahead-log journal.
    Options store_options() const { return {"WAL", false, false}; }
    // The options for a set of flags: the store options, plus automatic migration for lightweight_migration.
    Options options_for(int flags) const;

    std::expected<void, CVTError> finalize() const;
    std::expected<void, CVTError> erase() const;

    // "trash" in the application's folder of the user's caches.
    static std::filesystem::path trash_folder();

private:
    std::filesystem::path file_;
    int flags_;
};

}  // namespace vantor
