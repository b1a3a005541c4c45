/*
 * Builds the child operations that complete a stored account and starts them as one ordered list.
 * They share one account snapshot: the sheet's answer is fed to the choice operation, which writes
 * it onto that snapshot before the push and newsletter operations further down the list get their
 * turn. A repeated sign-in leaves early with a shorter list.
 */
#include "CVTAddAccountCompleteOperation.h"

#include "Accounts/Aliases/CVTAliasListOperations.h"
#include "Accounts/LocalInfo/CVTLocalInfo.h"
#include "Accounts/LocalInfo/CVTLocalInfoOperation.h"
#include "Accounts/LocalInfo/CVTNewsletterOperation.h"
#include "Accounts/Manager/CVTAccountManager.h"
#include "Accounts/Operations/CVTReorderAccountDataOperation.h"
#include "Accounts/Push/CVTPushOperations.h"
#include "Accounts/Services/CVTAccountsHooks.h"
#include "Accounts/Startup/CVTAccountCheckSelectionOperation.h"
#include "Accounts/Startup/CVTAllAccountManagerVisiblityOperation.h"
#include "CVTAddAccountInterfaceOperation.h"

namespace vantor {

void CVTAddAccountCompleteOperation::execute() {
    auto shadow = account_shadow;
    if (!shadow) throw CVTError(data_error::missing_account);
    account_shadow = shadow;

    auto& hooks = CVTAccountsHooks::shared();
    // Both an unset hook and a hook that returns null lead to the placeholder below, so the labels
    // entry is non-null in either list.
    Ptr labels = hooks.make_list_folders_operation ? hooks.make_list_folders_operation(shadow) : nullptr;
    if (!labels) {
        // Mailbox synchronisation is not part of this build: the step has nothing to do.
        labels = make_op<CVTBaseOperation>();
        // The placeholder finishes itself as soon as it runs, so the steps listed after it are not
        // left waiting.
        labels->execute_block = [](const Ptr& op) { op->finish(); };
    }

    auto select = make_op<CVTSelectAccountOperation>();
    select->account_shadow = shadow;
    select->xaccount_protocol = CVTAccountManager::shared();
    make_chained(*select);

    // An account signed in again was completed when it was added: its labels are read with the new grant
    // and it is selected, without the sheet and the choices it answered then.
    if (signed_in_again) {
        run_children({labels, select}, chain_mode::op_none);
        return;
    }

    auto local_info = make_op<CVTLocalInfoOperation>();
    // The block is stored on the very operation it reads. A strong capture would make the
    // operation own itself and never be freed.
    std::weak_ptr<CVTLocalInfoOperation> weak_info = local_info;
    local_info->complete_block = [weak_info](const Ptr&) {
        if (auto info = weak_info.lock()) CVTLocalInfo::apply_local_info(*info, CVTLocalInfo::shared());
    };

    auto sheet = make_op<CVTAddAccountInterfaceOperation>();
    sheet->account_shadow = shadow;
    sheet->add_account_controller = add_account_controller;

    auto choice = make_op<CVTAddAccountPushSubChooseDataOperation>();
    choice->account_shadow = shadow;
    // The answer arrives in psc only once the sheet has finished; the choice operation throws if
    // it is still empty when it runs.
    feed(sheet, choice, &CVTAddAccountPushSubChooseDataOperation::psc);

    auto visibility = make_op<CVTAllAccountManagerVisiblityOperation>();
    make_chained(*visibility);

    auto push = make_op<CVTPushAccountOperation>();
    push->account_shadow = shadow;
    make_independent(*push);

    auto newsletter = make_op<CVTNewsletterOperation>();
    newsletter->account_shadow = shadow;
    make_independent(*newsletter);

    auto aliases = make_op<CVTAliasListOperation>();
    aliases->account_shadow = shadow;
    make_independent(*aliases);

    run_children({local_info, sheet, choice, visibility, labels, select, push, newsletter, aliases,
                  make_op<CVTReorderAccountDataOperation>()},
                 chain_mode::op_none);
}

}  // namespace vantor
