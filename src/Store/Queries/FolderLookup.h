#pragma once
#include <memory>

#include "Store/Enumerations/StoredEnumerations.h"

namespace vantor {

class CVTAccount;
class CVTFolder;

// The account's folder of a type (the first stored when there are several), read in the account's own
// context; nothing when it has none.
std::shared_ptr<CVTFolder> account_folder_of_type(const CVTAccount& account, folder_type type);

}  // namespace vantor
