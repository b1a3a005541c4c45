#pragma once
#include <cstdint>
#include <optional>

#include "Core/Operations/CVTDataOperation.h"
#include "Platform/ObjectStore/Context.h"

namespace vantor {

// Shows (1) or hides (0) a folder in folder lists. Local only: Gmail is not told, and label listings keep
// the choice. Fails with missing_folder of data_error when the folder is not named or gone.
class CVTChangeVisibilityFolderDataOperation : public CVTDataOperation<bool> {
public:
    std::optional<os::ObjectID> folder;
    std::int16_t folder_visiblex = 0;

    bool run(os::Transaction& transaction) override;
};

}  // namespace vantor
