#include "CVTAllAccountManagerVisiblityOperation.h"

#include "Store/Model/CVTAccount.h"
#include "Store/Queries/CVTAccountQueryUtility.h"

namespace vantor {

bool CVTAllAccountManagerVisiblityOperation::run(os::Transaction& transaction) {
    auto enabled = transaction.count(
        CVTAccountQueryUtility::accounts_query(false, account_type::none, account_state::enabled, false));
    if (auto unified = CVTAccountQueryUtility::fetch_all_type_account(transaction)) {
        auto state = raw_value(enabled > 1 ? account_state::enabled : account_state::disabled);
        if (unified->accountState() != state) unified->set_accountState(state);
    }
    return true;
}

}  // namespace vantor
