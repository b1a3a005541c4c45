#pragma once
#include <optional>

#include "Platform/ObjectStore/FetchRequest.h"

namespace vantor {

// The folder list of one account.
struct CVTFolderQueryUtility {
    // mode 0: every folder of the account; 1: all but the inbox; 2: the visible ones. Without an account the
    // list is empty. Ordered by folderType, then path.
    static os::FetchRequest folders_clauses(const std::optional<os::ObjectID>& account, int mode);
};

}  // namespace vantor
