#include "CVTGmailAccountsShadowDataOperation.h"

#include "Store/Model/CVTAccount.h"
#include "Store/Queries/CVTAccountQueryUtility.h"

namespace vantor {

CVTAccountShadowList enabled_gmail_account_shadows(os::Transaction& transaction) {
    CVTAccountShadowList shadows;
    auto request = CVTAccountQueryUtility::accounts_query(false, account_type::gmail, account_state::enabled, false);
    for (auto& account : transaction.fetch_all<CVTAccount>(request)) {
        shadows.push_back(std::make_shared<CVTAccountShadow>(*account));
    }
    return shadows;
}

}  // namespace vantor
