#include "CVTGetFolderGmailOperation.h"

#include "Platform/Google/GmailRequests.h"

namespace vantor {

GoogleQuery CVTGetFolderGmailOperation::build_query() {
    if (!folder_identifier) throw CVTError(data_error::missing_folder);
    return gmail::labels_get(*folder_identifier);
}

}  // namespace vantor
