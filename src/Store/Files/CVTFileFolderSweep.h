#pragma once
#include <chrono>
#include <filesystem>

#include "Platform/ObjectStore/ObjectStore.h"

namespace vantor {

// A file is written before the transaction that stores its record commits, so a crash in between leaves a
// folder that no record owns. After start-up the folders under "Files" whose account, message, signature or
// attachment record does not exist are removed, but only those last changed before the given time (the
// start of the launch): the application writes again while the sweep runs, and a folder written since then
// may belong to a record about to be committed. Only the names found on disk are looked up. Folders of
// records that exist and loose files are left alone. Returns how many folders were removed; a store that
// closes meanwhile ends the sweep early.
struct CVTFileFolderSweep {
    static int remove_unowned_folders(os::ObjectStore& store, const std::filesystem::path& files_folder,
                                      std::filesystem::file_time_type changed_before);
};

}  // namespace vantor
