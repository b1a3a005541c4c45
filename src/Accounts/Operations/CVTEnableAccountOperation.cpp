/*
 * Changes an account's state and then runs the steps that depend on it. The data operation writes
 * account and aliases in one transaction; the outer operation chains it before the visibility,
 * selection and order steps, so these work on the state already written.
 */
#include "CVTEnableAccountOperation.h"

#include "Accounts/Manager/CVTAccountManager.h"
#include "Accounts/Startup/CVTAccountCheckSelectionOperation.h"
#include "Accounts/Startup/CVTAllAccountManagerVisiblityOperation.h"
#include "CVTReorderAccountDataOperation.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAlias.h"

namespace vantor {

bool CVTEnableAccountDataOperation::run(os::Transaction& transaction) {
    if (!account) throw CVTError(data_error::missing_account);
    // The record is fetched again by identity, so the write belongs to this transaction and a
    // deleted account is noticed.
    auto record = transaction.edit<CVTAccount>(account->object_id());
    if (!record) throw CVTError(data_error::missing_account);
    if (!account_statex) throw CVTError(data_error::missing_account_state);
    auto state = raw_value(*account_statex);
    record->set_accountState(state);
    for (auto& alias : record->aliases()) alias->set_accountState(state);
    return true;
}

void CVTEnableAccountOperation::execute() {
    auto data = make_op<CVTEnableAccountDataOperation>();
    data->account = account;
    data->account_statex = account_statex;
    auto visibility = make_op<CVTAllAccountManagerVisiblityOperation>();
    auto check = make_op<CVTAccountCheckSelectionOperation>();
    check->xaccount_protocol = CVTAccountManager::shared();
    // Here they are steps of one chain like the others: a failure stops the rest and is the error.
    make_chained(*visibility);
    make_chained(*check);
    // The reorder step gets no list and so renumbers all real accounts.
    run_children({data, visibility, check, make_op<CVTReorderAccountDataOperation>()}, chain_mode::op_none);
}

}  // namespace vantor
