/*
 * Creates the alias record first and its folders on disk second, undoing the record when the
 * second step fails, so a caller that gets an exception has no half-made alias in its transaction.
 */
#include "CVTAliasUtility.h"

#include "Store/Files/CVTPathUtility.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAlias.h"

namespace vantor {

std::shared_ptr<CVTAlias> CVTAliasUtility::create_alias(const std::string& mail,
                                                        const std::shared_ptr<CVTAccount>& owner,
                                                        os::Transaction& transaction) {
    auto alias = transaction.create<CVTAlias>();
    alias->set_account(owner);
    alias->set_mail(mail);
    alias->set_alias(1);
    // State and type are copied at this moment, and the owner must not be null.
    alias->set_accountState(owner->accountState());
    alias->set_accountType(owner->accountType());
    try {
        CVTPathUtility::create_account_folders(*alias);
    } catch (...) {
        // No alias without its folders.
        transaction.remove(alias);
        // Rethrows the original error with its type intact.
        throw;
    }
    return alias;
}

}  // namespace vantor
