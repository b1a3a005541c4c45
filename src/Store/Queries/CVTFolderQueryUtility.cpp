/*
 * Builds the request for the folder list of one account, sorted by type and then by path.
 */
#include "CVTFolderQueryUtility.h"

#include "Store/Enumerations/StoredEnumerations.h"
#include "Store/Model/CVTFolder.h"

namespace vantor {

os::FetchRequest CVTFolderQueryUtility::folders_clauses(const std::optional<os::ObjectID>& account,
                                                       folder_list which) {
    auto request = os::fetch_of<CVTFolder>();
    if (!account) {
        // Without an account only folders whose folder_visible is -1 match, and `which` is not
        // consulted.
        request.where(CVTFolder::k_folder_visible == -1);
    } else {
        request.where(CVTFolder::k_account == *account);
        switch (which) {
            case folder_list::all: break;
            case folder_list::without_inbox: request.where(CVTFolder::k_folderType != folder_type::inbox); break;
            case folder_list::visible: request.where(CVTFolder::k_folder_visible == 1); break;
        }
    }
    // The path decides the order among folders of the same type.
    request.order_by(CVTFolder::k_folderType).order_by(CVTFolder::k_path);
    request.batch_size = 20;
    return request;
}

}  // namespace vantor
