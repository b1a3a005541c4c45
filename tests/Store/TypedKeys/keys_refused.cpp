// Must not compile, whichever REFUSED_CASE is chosen: each line misuses a typed key.
#include <memory>

#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTThreadSort.h"

using namespace vantor;

void refused([[maybe_unused]] const std::shared_ptr<CVTFolder>& folder) {
#if REFUSED_CASE == 1  // a misspelt key
    auto p = CVTFolder::k_folderTyp != folder_type::inbox;
#elif REFUSED_CASE == 2  // a case of another enumeration
    auto p = CVTFolder::k_folderType != account_type::gmail;
#elif REFUSED_CASE == 3  // a bare number where the key holds an enumeration
    auto p = CVTFolder::k_folderType == 1;
#elif REFUSED_CASE == 4  // a path through a key of another entity
    auto p = CVTThreadSort::k_folder / CVTAccount::k_mail == "a@example.com";
#elif REFUSED_CASE == 5  // a record of another entity
    auto p = CVTFolder::k_account == folder;
#elif REFUSED_CASE == 6  // a text where the key holds a number
    auto p = CVTFolder::k_folder_visible == "1";
#elif REFUSED_CASE == 7  // the enum-typed setter with another enumeration
    folder->set_folderType(account_type::gmail);
    int p = 0;
#endif
    (void)p;
}
