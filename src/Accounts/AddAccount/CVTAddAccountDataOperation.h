#pragma once
#include <memory>

#include "CVTAccountInfo.h"
#include "Core/Operations/CVTDataOperation.h"
#include "Store/Shadows/CVTAccountShadow.h"
#include "Platform/Foundation/TokenStore.h"

namespace vantor {

// Stores the signed-in account: its address trimmed and lower-cased, taking over one that was another
// account's alias; its folders on disk; its tokens in the token store (never in the database). An address that
// is already an account is a sign-in again: that account keeps everything but takes the new tokens, so an
// account whose grant was revoked or whose tokens were never kept can work again. A token store that cannot
// keep the tokens fails the step and nothing is written; a record that fails to commit puts the token store
// back as it was. Finishes with a snapshot of the account.
class CVTAddAccountDataOperation : public CVTDataOperation<std::shared_ptr<CVTAccountShadow>> {
public:
    std::shared_ptr<CVTAccountInfo> account_info;
    // Set when the address was already an account.
    bool signed_in_again = false;

    std::shared_ptr<CVTAccountShadow> run(os::Transaction& transaction) override;

private:
    std::shared_ptr<CVTAccountShadow> sign_in_again(const std::shared_ptr<CVTAccount>& account, const CVTAccountInfo& info,
                                                    const CVTTokenSet& tokens, os::Transaction& transaction);
    static void keep_tokens(const std::string& zguid, const CVTTokenSet& tokens, os::Transaction& transaction);
};

}  // namespace vantor
