#pragma once
#include <memory>
#include <optional>

#include "Store/Enumerations/StoredEnumerations.h"
#include "Store/Shadows/CVTAccountShadow.h"
#include "Store/Shadows/CVTFolderShadow.h"
#include "Sync/Requests/CVTSearchInfo.h"

namespace vantor {

// What a multi-folder refresh refreshes (one folder, or a folder type in one account or in every enabled one)
// and how (plain, search, load more, resync). Built once, never changed, so queues may share it.
struct CVTMultipleRefreshInfo {
    std::optional<vantor::folder_type> folder_type;
    std::shared_ptr<CVTAccountShadow> folder_type_account;  // none: every enabled account
    std::shared_ptr<CVTFolderShadow> folder;                 // read only without a folder type
    std::shared_ptr<const CVTSearchInfo> search_info;
    bool load_more = false;
    bool resync = false;
    // Asked because mail arrived: a plain refresh already running may have listed the folder before it came.
    bool new_mail = false;

    // A search without a folder searches the search's own folder.
    static CVTMultipleRefreshInfo init(std::shared_ptr<CVTFolderShadow> folder,
                                       std::optional<vantor::folder_type> folder_type,
                                       std::shared_ptr<CVTAccountShadow> folder_type_account,
                                       std::shared_ptr<const CVTSearchInfo> search_info, bool load_more, bool resync) {
        CVTMultipleRefreshInfo info;
        info.folder = (!folder && search_info) ? search_info->folder : std::move(folder);
        info.folder_type = folder_type;
        info.folder_type_account = std::move(folder_type_account);
        info.search_info = std::move(search_info);
        info.load_more = load_more;
        info.resync = resync;
        return info;
    }

    // Every enabled account's inbox.
    static CVTMultipleRefreshInfo inbox_request() { return init(nullptr, vantor::folder_type::inbox, nullptr, nullptr, false, false); }
    // One folder, with the caller's search and paging.
    static CVTMultipleRefreshInfo one_folder(std::shared_ptr<CVTFolderShadow> folder,
                                             std::shared_ptr<const CVTSearchInfo> search, bool load_more) {
        return init(std::move(folder), std::nullopt, nullptr, std::move(search), load_more, false);
    }
};

}  // namespace vantor
