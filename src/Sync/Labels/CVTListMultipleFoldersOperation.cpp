/*
 * Spreads a label sync over several accounts. An outer operation runs two steps: one turns the
 * enabled accounts into shadows, the other receives that list and builds one
 * CVTListFoldersConnOperation per shadow, passing calculate_counters down to each.
 */
#include "CVTListMultipleFoldersOperation.h"

#include "Core/Operations/CVTComposite.h"
#include "Store/Model/CVTAccount.h"
#include "Sync/Labels/CVTListFoldersConnOperation.h"
#include "Sync/Support/EnabledAccounts.h"

namespace vantor {

CVTAccountShadows CVTUnrollEnabledAccountMultipleFoldersDataOperation::run(os::Transaction& transaction) {
    CVTAccountShadows shadows;
    for (const auto& account : enabled_real_accounts(transaction)) {
        shadows.push_back(std::make_shared<CVTAccountShadow>(*account));
    }
    return shadows;
}

void CVTListMultipleFoldersConnOperation::execute() {
    // An unset list means nothing was fed in and is an error; an empty list passes this check and
    // yields no steps.
    if (!accounts) throw CVTError(data_error::missing_account);
    std::vector<std::shared_ptr<CVTListFoldersConnOperation>> steps;
    for (const auto& account : *accounts) {
        auto list = make_op<CVTListFoldersConnOperation>();
        list->account_shadow = account;
        list->calculate_counters = calculate_counters;
        steps.push_back(list);
    }
    run_steps(*this, ChildrenRules::one_level(false, true), listed_results{}, steps);
}

void CVTListMultipleFoldersOperation::execute() {
    auto list = make_op<CVTListMultipleFoldersConnOperation>();
    list->calculate_counters = calculate_counters;
    auto unroll = make_op<CVTUnrollEnabledAccountMultipleFoldersDataOperation>();
    // Without this link accounts stays unset and the second step throws.
    feed(unroll, list, &CVTListMultipleFoldersConnOperation::accounts);
    run_steps(*this, ChildrenRules::one_level(true, true), last_result{}, unroll, list);
}

}  // namespace vantor
