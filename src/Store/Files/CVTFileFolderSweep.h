#pragma once
#include <filesystem>

#include "Platform/ObjectStore/ObjectStore.h"

namespace vantor {

// A file is written before the transaction that stores its record commits, so a crash in between leaves a
// folder that no record owns. At start-up, before anything writes again, the folders under "Files" whose
// account, message, signature or attachment record does not exist are removed. Folders of records that exist
// and loose files are left alone. Returns how many folders were removed.
struct CVTFileFolderSweep {
    static int remove_unowned_folders(os::ObjectStore& store, const std::filesystem::path& files_folder);
};

}  // namespace vantor
