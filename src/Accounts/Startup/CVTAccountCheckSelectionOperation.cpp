/*
 * Restores the account selection at start-up in two chained steps. The first picks an enabled
 * account inside a store transaction and returns it as a shadow; feed passes that result to the
 * second, which fetches the record again in the main context and hands it to the account manager
 * protocol.
 */
#include "CVTAccountCheckSelectionOperation.h"

#include "Accounts/Utilities/CVTAccountUtility.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Queries/CVTAccountQueryUtility.h"

namespace vantor {

// Tries the last used address, then the unified account, then the first enabled one. With a and b
// enabled and b remembered, b is chosen; with c remembered, the unified account if it is enabled,
// otherwise a. Null means nothing can be selected.
std::shared_ptr<CVTAccountShadow> CVTAccountCheckSelectionDataOperation::run(os::Transaction& transaction) {
    if (!last_email_key) throw CVTError(operation_error::invalid_input);
    auto enabled = transaction.fetch_all<CVTAccount>(
        CVTAccountQueryUtility::accounts_query({.unified = unified_account::included,
                                                .state = account_state::enabled,
                                                .aliases = account_aliases::excluded}));
    if (auto last = UserDefaults::standard().string_for_key(*last_email_key)) {
        for (auto& account : enabled) {
            if (CVTAccountUtility::same_mail(account->mail(), *last))
                return std::make_shared<CVTAccountShadow>(*account);
        }
    }
    auto unified = CVTAccountQueryUtility::fetch_all_type_account(transaction);
    if (unified && unified->accountState_case() == account_state::enabled) {
        return std::make_shared<CVTAccountShadow>(*unified);
    }
    if (!enabled.empty()) return std::make_shared<CVTAccountShadow>(*enabled.front());
    return nullptr;
}

void CVTSelectAccountOperation::execute() {
    // No account was chosen or there is nobody to tell: the step ends normally without a
    // selection.
    if (!account_shadow || !xaccount_protocol) {
        finish();
        return;
    }
    auto self = std::static_pointer_cast<CVTSelectAccountOperation>(shared_self());
    main_queue::run_or_async([self] {
        if (auto store = os::ObjectStore::default_store()) {
            try {
                if (auto account = store->main_context().fetch_existing<CVTAccount>(self->account_shadow->account)) {
                    self->xaccount_protocol->select_account(account, false);
                }
            } catch (const std::exception&) {
                // A record that cannot be read again is skipped like one that is gone.
            }
        }
        // Reached on every path, also without a store or a record, because the operation must
        // finish for its parent's chain to end.
        self->finish();
    });
}

void CVTAccountCheckSelectionOperation::execute() {
    auto choose = make_op<CVTAccountCheckSelectionDataOperation>();
    if (xaccount_protocol) choose->last_email_key = xaccount_protocol->x_last_email_key();
    auto select = make_op<CVTSelectAccountOperation>();
    select->xaccount_protocol = xaccount_protocol;
    feed(choose, select, &CVTSelectAccountOperation::account_shadow);
    run_children({choose, select}, chain_mode::op_none);
}

}  // namespace vantor
