#pragma once
#include <optional>

#include "Platform/ObjectStore/FetchRequest.h"

namespace vantor {

// Which folders of the account a folder list holds.
enum class folder_list { all, without_inbox, visible };

// The folder list of one account.
struct CVTFolderQueryUtility {
    // The account's folders the filter lets through, ordered by folderType, then path. Without an account the
    // list is empty.
    static os::FetchRequest folders_clauses(const std::optional<os::ObjectID>& account, folder_list which);
};

}  // namespace vantor
