/*
 * Wires sign-in, account lookup, storage and completion into one chain, where each step's result
 * is fed into a field of the next.
 */
#include "CVTAddAccountOperation.h"

#include "CVTAddAccountCompleteOperation.h"
#include "CVTAddAccountDataOperation.h"
#include "CVTFetchAccountInfoOperation.h"
#include "CVTStartAddAccountMacOperation.h"

namespace vantor {

void CVTAddAccountOperation::execute() {
    auto sign_in = make_op<CVTStartAddAccountMacOperation>();
    sign_in->mail = mail;
    sign_in->flow_delegate = flow_delegate;
    sign_in->opener = opener;
    sign_in->sign_in_timeout = sign_in_timeout;

    auto info = make_op<CVTFetchAccountInfoOperation>();
    feed(sign_in, info, &CVTFetchAccountInfoOperation::service);
    auto store = make_op<CVTAddAccountDataOperation>();
    feed(info, store, &CVTAddAccountDataOperation::account_info);
    auto complete = make_op<CVTAddAccountCompleteOperation>();
    complete->add_account_controller = add_account_controller;
    // The flag is not part of the result that feed passes on, so it is copied separately when the
    // completion step takes its input. Read while the chain is being built, it would still be
    // false, because the store step has not run yet.
    complete->input_block = [store](const Ptr& op) {
        std::static_pointer_cast<CVTAddAccountCompleteOperation>(op)->signed_in_again = store->signed_in_again;
    };
    feed(store, complete, &CVTAddAccountCompleteOperation::account_shadow);
    run_children({sign_in, info, store, complete}, chain_mode::op_none);
}

}  // namespace vantor
