#include "CVTListMultipleFoldersOperation.h"

#include "Store/Model/CVTAccount.h"
#include "Sync/Labels/CVTListFoldersConnOperation.h"
#include "Sync/Support/SyncSteps.h"

namespace vantor {

CVTAccountShadows CVTUnrollEnabledAccountMultipleFoldersDataOperation::run(os::Transaction& transaction) {
    CVTAccountShadows shadows;
    for (const auto& account : enabled_real_accounts(transaction)) {
        shadows.push_back(std::make_shared<CVTAccountShadow>(*account));
    }
    return shadows;
}

void CVTListMultipleFoldersConnOperation::execute() {
    if (!accounts) throw CVTError(data_error::missing_account);
    std::vector<Ptr> steps;
    for (const auto& account : *accounts) {
        auto list = make_op<CVTListFoldersConnOperation>();
        list->account_shadow = account;
        list->calculate_counters = calculate_counters;
        steps.push_back(list);
    }
    if (steps.empty()) return finish_result(AnyList{});
    run_sync_steps(*this, steps, list_of_results(false),
                   {.stop_on_failure = false, .max_concurrent = 4, .result_with_error = true});
}

void CVTListMultipleFoldersOperation::execute() {
    auto list = make_op<CVTListMultipleFoldersConnOperation>();
    list->calculate_counters = calculate_counters;
    auto unroll = make_op<CVTUnrollEnabledAccountMultipleFoldersDataOperation>();
    feed(unroll, list, &CVTListMultipleFoldersConnOperation::accounts);
    run_sync_steps(*this, {unroll, list},
                   result_of_last_step(), {.result_with_error = true});
}

}  // namespace vantor
