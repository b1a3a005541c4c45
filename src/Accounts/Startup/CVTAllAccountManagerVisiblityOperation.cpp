/*
 * Counts the enabled accounts with aliases excluded and derives the unified account's state from
 * that number, within the caller's transaction.
 */
#include "CVTAllAccountManagerVisiblityOperation.h"

#include "Store/Model/CVTAccount.h"
#include "Store/Queries/CVTAccountQueryUtility.h"

namespace vantor {

bool CVTAllAccountManagerVisiblityOperation::run(os::Transaction& transaction) {
    auto enabled = transaction.count(
        CVTAccountQueryUtility::accounts_query({.state = account_state::enabled, .aliases = account_aliases::excluded}));
    if (auto unified = CVTAccountQueryUtility::fetch_all_type_account(transaction)) {
        auto state = raw_value(enabled > 1 ? account_state::enabled : account_state::disabled);
        // With one enabled account the state is disabled, with two it is enabled; an equal state
        // is not written again.
        if (unified->accountState() != state) unified->set_accountState(state);
    }
    return true;
}

}  // namespace vantor
