#pragma once
#include <optional>

#include "Core/Operations/CVTDataOperation.h"
#include "Platform/ObjectStore/Context.h"
#include "Sync/Unroll/CVTUnrollFolderMultipleUtilityOperation.h"

namespace vantor {

// The folders a clean-up of one folder works on: a real account's folder itself (whatever the account's
// state), or, for a unified folder, the folder of the same stored type of every enabled real account. Fails
// with missing_folder of data_error when the folder is not named or gone, missing_account when it has no
// account.
class CVTUnrollFolderUtilityOperation : public CVTDataOperation<CVTFolderShadowList> {
public:
    std::optional<os::ObjectID> folder;

    CVTFolderShadowList run(os::Transaction& transaction) override;
};

}  // namespace vantor
