#pragma once
#include <memory>

#include "Core/Errors/CVTError.h"
#include "Platform/ObjectStore/Context.h"

namespace vantor {

class CVTFolder;

// Stand-in until the folder utility can empty a folder: a resync fails loudly rather than listing the folder
// again over the old state.
inline void clear_folder_for_resync(const std::shared_ptr<CVTFolder>&, os::Transaction&) {
    throw CVTError::platform("Sync", 0, "clearing a folder for a resync is not available yet");
}

}  // namespace vantor
