#include "FolderLookup.h"

#include "Platform/ObjectStore/Context.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"

namespace vantor {

std::shared_ptr<CVTFolder> account_folder_of_type(const CVTAccount& account, folder_type type) {
    if (account.row() <= 0) return nullptr;
    return account.context().fetch_one<CVTFolder>(
        os::fetch_of<CVTFolder>().where(os::key("account") == account.object_id() && os::key("folderType") == raw_value(type)));
}

}  // namespace vantor
