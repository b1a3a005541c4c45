#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "Core/Operations/CVTDataOperation.h"
#include "Store/Enumerations/StoredEnumerations.h"
#include "Store/Shadows/CVTAccountShadow.h"
#include "Store/Shadows/CVTFolderShadow.h"

namespace vantor {

class CVTAccount;

using CVTFolderShadowList = std::vector<std::shared_ptr<CVTFolderShadow>>;

// Turns a request naming a folder type or one folder into the real accounts' folders it stands for: a type
// gives that type's folder of the account (or of every enabled account), a unified folder gives the folders of
// its type of every enabled account, any other folder gives itself. Nothing named gives an empty list.
class CVTUnrollFolderMultipleUtilityOperation : public CVTDataOperation<CVTFolderShadowList> {
public:
    std::optional<folder_type> folder_typez;
    std::shared_ptr<CVTAccountShadow> folder_type_account;
    std::shared_ptr<CVTFolderShadow> folder;

    CVTFolderShadowList run(os::Transaction& transaction) override;
};

// Whether the account is the unified account that stands for all accounts.
bool is_unified(const CVTAccount& account);
// Each account's folder of the raw type, as shadows, in account order; accounts without one add nothing. A
// folder without gmailLabelId fails the whole list (missing_identifier of data_error).
CVTFolderShadowList folders_of_type(const std::vector<std::shared_ptr<CVTAccount>>& accounts, std::int16_t type);

// That type's folder of the account when it is an enabled real account (none, with a warning, when it is
// disabled), else of every enabled real account; accounts without one add nothing.
CVTFolderShadowList unroll_folders_type(folder_type type, const std::shared_ptr<CVTAccountShadow>& account,
                                        os::Transaction& transaction);
// A real account's folder as it is (whatever the account's state), or a unified folder's counterparts.
// Throws missing_folder of data_error for a folder that is gone or has no account.
CVTFolderShadowList unroll_folders(const CVTFolderShadow& folder, os::Transaction& transaction);
// The unified account gives every enabled real account; an enabled account gives itself; a disabled one
// nothing. Throws missing_account of data_error without an account.
std::vector<std::shared_ptr<CVTAccount>> unroll_enabled_accounts(const std::shared_ptr<CVTAccount>& account,
                                                                  os::Transaction& transaction);

}  // namespace vantor
