/*
 * Retires a store file, either by settling it into a single file or by erasing it. Both operations
 * check that the file exists, then open it once to leave write-ahead logging, and stop there if
 * that fails. Erasing then renames the files into the trash folder, so the store is gone from its
 * place when the call returns, while a detached thread does the deleting. Failures come back as
 * StoreError values.
 */
#include "StoreFiles.h"

#include <sqlite3.h>

#include <thread>
#include <vector>

#include "Connection.h"
#include "Uuid.h"

namespace vantor::os {

namespace fs = std::filesystem;

fs::path wal_file(const fs::path& file) { return fs::path(file.string() + "-wal"); }
fs::path shm_file(const fs::path& file) { return fs::path(file.string() + "-shm"); }

namespace {
// SQLite can leave WAL mode only while no other connection has the file open, so the store must be
// closed first. The connection goes out of scope before the caller moves or deletes anything.
std::expected<void, StoreError> set_rollback_journal(const fs::path& file) {
    try {
        Connection connection(file, Connection::Mode::read_write);
        connection.execute("PRAGMA journal_mode = DELETE");
        return {};
    } catch (const StoreError& e) {
        return std::unexpected(e);
    }
}

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}
}  // namespace

std::expected<void, StoreError> finalize_store_file(const fs::path& file) {
    if (!fs::exists(file)) return std::unexpected(StoreError(SQLITE_CANTOPEN, "no store at " + file.string()));
    auto switched = set_rollback_journal(file);
    if (!switched) return switched;
    remove_quietly(shm_file(file));
    return {};
}

std::expected<void, StoreError> erase_store_file(const fs::path& file, const fs::path& trash_folder) {
    // A store that cannot be opened is not ours to delete: the caller hears why, and every file stays.
    if (!fs::exists(file)) return std::unexpected(StoreError(SQLITE_CANTOPEN, "no store at " + file.string()));
    if (auto folded = set_rollback_journal(file); !folded) return folded;
    std::vector<fs::path> extras = {wal_file(file), shm_file(file)};
    std::error_code ec;
    fs::create_directories(trash_folder, ec);
    if (!ec) {
        fs::path moved = trash_folder / make_uuid_text();
        // A rename works only within one file system; with the trash on another volume it fails
        // and control falls through to the in-place removal below.
        fs::rename(file, moved, ec);
        if (!ec) {
            std::vector<fs::path> leftovers;
            for (auto& extra : extras) {
                if (!fs::exists(extra)) continue;
                fs::path target = trash_folder / make_uuid_text();
                std::error_code move_error;
                fs::rename(extra, target, move_error);
                // A companion that could not be moved is deleted from its original path instead.
                leftovers.push_back(move_error ? extra : target);
            }
            // The paths are captured by copy because the thread outlives this call. If the process
            // exits first, the files stay in the trash folder.
            std::thread([moved, leftovers] {
                remove_quietly(moved);
                for (auto& path : leftovers) remove_quietly(path);
            }).detach();
            return {};
        }
    }
    // The trash folder could not be made or the file not moved there: delete it in place.
    fs::remove(file, ec);
    if (ec) return std::unexpected(StoreError(SQLITE_IOERR, "cannot remove " + file.string() + ": " + ec.message()));
    for (auto& extra : extras) remove_quietly(extra);
    return {};
}

}  // namespace vantor::os
