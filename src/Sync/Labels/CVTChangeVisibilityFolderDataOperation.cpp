/*
 * Looks the folder up by its id and writes its visibility value; without a record it throws before
 * changing anything.
 */
#include "CVTChangeVisibilityFolderDataOperation.h"

#include "Store/Model/CVTFolder.h"

namespace vantor {

bool CVTChangeVisibilityFolderDataOperation::run(os::Transaction& transaction) {
    auto record = folder ? transaction.fetch_existing<CVTFolder>(*folder) : nullptr;
    if (!record) throw CVTError(data_error::missing_folder);
    record->set_folder_visible(folder_visiblex);
    return true;
}

}  // namespace vantor
