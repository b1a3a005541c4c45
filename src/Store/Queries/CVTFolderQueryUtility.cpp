#include "CVTFolderQueryUtility.h"

#include "Store/Enumerations/StoredEnumerations.h"
#include "Store/Model/CVTFolder.h"

namespace vantor {

using os::key;

os::FetchRequest CVTFolderQueryUtility::folders_clauses(const std::optional<os::ObjectID>& account, int mode) {
    auto request = os::fetch_of<CVTFolder>();
    if (!account) {
        request.where(key("folder_visible") == -1);
    } else if (mode == 2) {
        request.where(key("account") == *account && key("folder_visible") == 1);
    } else if (mode == 1) {
        request.where(key("account") == *account && key("folderType") != raw_value(folder_type::inbox));
    } else {
        request.where(key("account") == *account);
    }
    request.order_by("folderType").order_by("path");
    request.batch_size = 20;
    return request;
}

}  // namespace vantor
