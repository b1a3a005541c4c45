/*
 * Fans push registration out over accounts. The listing step's snapshots are fed into the unroll
 * step, which makes one child operation for each and passes the folder on.
 */
#include "CVTPushOperations.h"

namespace vantor {

void CVTPushUnrollAccountOperation::execute() {
    // A list that was not fed is an error; an empty one simply gives no children.
    if (!accounts) throw CVTError(data_error::missing_account);
    std::vector<Ptr> children;
    for (auto& shadow : *accounts) {
        auto push = make_op<CVTPushAccountOperation>();
        push->account_shadow = shadow;
        push->folder_id = folder_id;
        children.push_back(push);
    }
    run_children(children, ChildrenRules::independent());
}

void CVTPushMultipleAccountOperation::execute() {
    auto unroll = make_op<CVTPushUnrollAccountOperation>();
    unroll->folder_id = folder_id;
    auto accounts = make_op<CVTPushAccountsDataOperation>();
    feed(accounts, unroll, &CVTPushUnrollAccountOperation::accounts);
    run_children({accounts, unroll}, chain_mode::op_none);
}

}  // namespace vantor
