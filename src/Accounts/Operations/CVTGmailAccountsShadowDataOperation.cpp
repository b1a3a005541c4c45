/*
 * Copies the enabled Gmail accounts into shadow objects inside the caller's transaction. With no
 * match the list is empty, which is not an error. Both the shadow operation and the push listing
 * use this function.
 */
#include "CVTGmailAccountsShadowDataOperation.h"

#include "Store/Model/CVTAccount.h"
#include "Store/Queries/CVTAccountQueryUtility.h"

namespace vantor {

CVTAccountShadowList enabled_gmail_account_shadows(os::Transaction& transaction) {
    CVTAccountShadowList shadows;
    auto request = CVTAccountQueryUtility::accounts_query(
        {.type = account_type::gmail, .state = account_state::enabled, .aliases = account_aliases::excluded});
    for (auto& account : transaction.fetch_all<CVTAccount>(request)) {
        shadows.push_back(std::make_shared<CVTAccountShadow>(*account));
    }
    return shadows;
}

}  // namespace vantor
