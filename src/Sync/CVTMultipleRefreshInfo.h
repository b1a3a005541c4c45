#pragma once
#include <memory>
#include <optional>

#include "Store/Enumerations/StoredEnumerations.h"
#include "Store/Shadows/CVTAccountShadow.h"
#include "Store/Shadows/CVTFolderShadow.h"
#include "Sync/CVTSearchInfo.h"

namespace vantor {

// What a multi-folder refresh refreshes: one folder, or a folder type in one account or in every enabled one.
struct CVTMultipleRefreshInfo {
    std::optional<vantor::folder_type> folder_type;
    std::shared_ptr<CVTAccountShadow> folder_type_account;  // none: every enabled account
    std::shared_ptr<CVTFolderShadow> folder;
    std::shared_ptr<const CVTSearchInfo> search_info;
    bool load_more = false;
    bool resync = false;

    // Every enabled account's inbox.
    static CVTMultipleRefreshInfo inbox_request() {
        CVTMultipleRefreshInfo info;
        info.folder_type = vantor::folder_type::inbox;
        return info;
    }
    // One folder, with the caller's search and paging.
    static CVTMultipleRefreshInfo one_folder(std::shared_ptr<CVTFolderShadow> folder,
                                             std::shared_ptr<const CVTSearchInfo> search, bool load_more) {
        CVTMultipleRefreshInfo info;
        info.folder = std::move(folder);
        info.search_info = std::move(search);
        info.load_more = load_more;
        return info;
    }
};

}  // namespace vantor
