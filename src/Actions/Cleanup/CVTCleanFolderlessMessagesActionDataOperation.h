#pragma once
#include "Core/Operations/CVTDataOperation.h"

namespace vantor {

// Deletes threads that lost every folder and top-level action records, both untouched for a day; at most
// `limit` of each per run.
class CVTCleanFolderlessMessagesActionDataOperation : public CVTDataOperation<bool> {
public:
    int limit = 100;
    bool run(os::Transaction& transaction) override;
};

}  // namespace vantor
