// Must compile: the typed keys with values of their own types, the twin of keys_refused.cpp.
#include <memory>
#include <string>
#include <vector>

#include "Platform/ObjectStore/FetchRequest.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTThreadSort.h"

using namespace vantor;

// Builds a fetch from typed keys put to their allowed uses: an enumeration compared with its own
// case, a path through relationship keys to a key of the entity reached, a folder record, and a
// list of texts. Compiling is the test.
os::FetchRequest accepted(const std::shared_ptr<CVTFolder>& folder, const std::vector<std::string>& paths) {
    folder->set_folderType(folder_type::inbox);
    return os::fetch_of<CVTThreadSort>()
        .where(CVTThreadSort::k_folder / CVTFolder::k_folderType != folder_type::inbox &&
               CVTThreadSort::k_folder / CVTFolder::k_account / CVTAccount::k_accountState == account_state::enabled &&
               CVTThreadSort::k_folder == folder && (CVTThreadSort::k_folder / CVTFolder::k_path).in(paths))
        .order_by(CVTThreadSort::k_date, false);
}
