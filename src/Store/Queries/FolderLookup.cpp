#include "FolderLookup.h"

#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"

namespace vantor {

// Read through the account's folder list rather than a query: the context keeps that list for the rest of
// the transaction, and a query would first write out every pending change. Sync asks this for each message.
std::shared_ptr<CVTFolder> account_folder_of_type(const CVTAccount& account, folder_type type) {
    if (account.row() <= 0) return nullptr;
    const auto wanted = raw_value(type);
    for (auto& folder : account.folders()) {  // in stored order
        if (folder->folderType() == wanted) return folder;
    }
    return nullptr;
}

}  // namespace vantor
