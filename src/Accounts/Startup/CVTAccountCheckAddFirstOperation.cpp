/*
 * Runs the account steps of start-up and, when no enabled account is found, queues the first
 * sign-in. The outcome of the counting step is itself the answer: cancelled means an account
 * exists, a plain finish means none does. The operation around it reads that outcome and puts the
 * add-account operation on the shared manager's account queue, so the sign-in is not one of the
 * start-up children. Its failure comes back through report_error, which logs it and hands it to
 * the accounts hook.
 */
#include "CVTAccountCheckAddFirstOperation.h"

#include "Accounts/AddAccount/CVTAddAccountOperation.h"
#include "Accounts/Manager/CVTAccountManager.h"
#include "Accounts/Operations/CVTAllAccountCreateOperation.h"
#include "Accounts/Services/CVTAccountsHooks.h"
#include "CVTAccountCheckSelectionOperation.h"
#include "CVTAllAccountManagerVisiblityOperation.h"
#include "Core/Operations/CVTDataOperation.h"
#include "Core/Singletons/Log.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Queries/CVTAccountQueryUtility.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

void CVTAccountCheckAddFirstDataOperation::execute() {
    auto store = os::ObjectStore::default_store();
    if (!store) throw CVTError(data_error::missing_transaction);
    auto self = shared_self();
    // The callbacks hold the operation through self, so it stays alive until the count is
    // reported. A failed count ends in an error and is not taken for zero accounts.
    store->perform<bool>(
        [](os::Transaction& transaction) {
            return transaction.count(CVTAccountQueryUtility::accounts_query(
                       {.state = account_state::enabled, .aliases = account_aliases::excluded})) > 0;
        },
        [self](bool found) {
            if (found) {
                self->cancel();
            } else {
                self->finish();
            }
        },
        [self](std::exception_ptr failure) { self->finish_error(error_from_exception(failure)); });
}

void CVTAccountCheckAddFirstOperation::execute() {
    // The first sign-in waits for the user in the browser, possibly for minutes: it runs on the account
    // queue, and start-up goes on at once so the main window loads meanwhile.
    auto check = make_op<CVTAccountCheckAddFirstDataOperation>();
    auto controller = add_account_controller;
    run_children({check}, chain_mode::op_none, std::nullopt, [controller](const std::vector<Ptr>& steps) {
        // Only a check that ended neither cancelled nor in error leads to a sign-in; an error
        // leaves open whether an account exists.
        if (steps.empty() || steps.front()->is_cancelled() || steps.front()->error()) return;
        auto add = make_op<CVTAddAccountOperation>();
        add->flow_delegate = CVTSignInHolder::shared();
        add->add_account_controller = controller;
        add->complete_block = [](const Ptr& op) { CVTCreateAccountManagerOperation::report_error(op); };
        CVTAccountManager::shared()->account_queue.add_operation(add);
    });
}

void CVTCreateAccountManagerOperation::execute() {
    auto add_first = make_op<CVTAccountCheckAddFirstOperation>();
    add_first->add_account_controller = add_account_controller;
    auto check = make_op<CVTAccountCheckSelectionOperation>();
    check->xaccount_protocol = xaccount_protocol;
    run_children(
        {make_op<CVTAllAccountCreateOperation>(), make_op<CVTAllAccountManagerVisiblityOperation>(), add_first, check},
        chain_mode::op_none);
}

// Changes only what is shown: an HTTP 429 keeps its domain and code but gets a new text, while an
// HTTP 500, or a 429 of another domain, comes back as it is.
CVTError CVTCreateAccountManagerOperation::shown_sign_in_error(const CVTError& error) {
    // Google's rate limit is no fault of the user's: said plainly, with what to do about it.
    if (error.is_domain(error_domain::http) && error.code() == 429) {
        return CVTError::platform(error_domain::http, 429, _("Google is busy at the moment. Please try again in a few minutes."));
    }
    return error;
}

void CVTCreateAccountManagerOperation::report_error(const CVTBaseOperation::Ptr& op) {
    auto error = op ? op->error() : std::nullopt;
    if (!error) return;
    vantor::log_error("CVTCreateAccountManagerOperation " + error->text());
    // Comes after the logging, so a cancelled sign-in still leaves a trace in the log though
    // nothing is shown.
    if (error->is(gmail_error::user_canceled)) return;
    auto& hooks = CVTAccountsHooks::shared();
    if (hooks.show_error) hooks.show_error(shown_sign_in_error(*error));
}

}  // namespace vantor
