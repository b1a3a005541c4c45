/*
 * Rejects a refresh that carries no request and finishes any other at once.
 */
#include "RefreshOperations.h"

namespace vantor {

void CVTMultiRefreshFolderOperation::execute() {
    if (!multiple_refresh_info) throw CVTError(data_error::missing_multiple_refresh_info);
    finish();
}

}  // namespace vantor
