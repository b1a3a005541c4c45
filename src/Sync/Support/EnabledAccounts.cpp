/*
 * Reads the accounts within the caller's transaction, leaving the filter on state and aliases to
 * the query that CVTAccountQueryUtility builds.
 */
#include "EnabledAccounts.h"

#include "Store/Model/CVTAccount.h"
#include "Store/Queries/CVTAccountQueryUtility.h"

namespace vantor {

std::vector<std::shared_ptr<CVTAccount>> enabled_real_accounts(os::Transaction& transaction) {
    return transaction.fetch_all<CVTAccount>(
        CVTAccountQueryUtility::accounts_query({.state = account_state::enabled, .aliases = account_aliases::excluded}));
}

}  // namespace vantor
