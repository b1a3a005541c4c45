#include "CVTGetFolderGmailOperation.h"

#include "Platform/Google/GmailRequests.h"
#include "Sync/Folders/CVTFolderUtility.h"

namespace vantor {

GoogleQuery CVTGetFolderGmailOperation::build_query() {
    if (!folder_identifier) throw CVTError(data_error::missing_folder);
    // The local All Mail folder has no Gmail label: nothing to ask.
    if (!CVTFolderUtility::is_gmail_label_id(*folder_identifier)) throw CVTError(gmail_error::skip_execute_query);
    return gmail::labels_get(*folder_identifier);
}

}  // namespace vantor
