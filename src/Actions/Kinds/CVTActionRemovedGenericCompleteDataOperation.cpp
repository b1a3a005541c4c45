/*
 * Holds the closing rules for actions that change or remove mail on Gmail: how the batch answer is
 * judged, which failures let an action run again, and how thread rows follow once it has ended. A
 * subclass calls check_batch_result from its complete_action to get the account to work in. The
 * action's result is settled by the generic class first, and the rows are brought into line after
 * that.
 */
#include "CVTActionRemovedGenericCompleteDataOperation.h"

#include "Accounts/Utilities/CVTAccountUtility.h"
#include "Actions/Kinds/CVTActionDeleteGmailStep.h"
#include "Platform/Google/GoogleError.h"
#include "Core/Singletons/Log.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Threads/CVTSortThreadUtility.h"

namespace vantor {

namespace {
constexpr long not_found = 404;
}  // namespace

std::shared_ptr<CVTAccount> CVTActionRemovedGenericCompleteDataOperation::check_batch_result(
    const CVTActionShadow& shadow, os::Transaction& transaction) const {
    // No result at all differs from an empty one: an empty result has no failures and passes,
    // while a missing one means the Gmail step gave no answer, so the action must not complete.
    if (!batch_result) throw CVTError(action_error::missing_action);
    for (const auto& [id, failure] : batch_result->failures) {
        vantor::log_error("batch item " + id + " " + failure.description());
        // A 404 means the item is no longer on Gmail, so it is logged and the local change goes
        // ahead. With a at 404 and b at 500, a is passed over and b's error is thrown, before the
        // account is opened for editing.
        if (failure.code() != not_found) throw failure.error;
    }
    auto account = shadow.account_shadow ? transaction.edit<CVTAccount>(shadow.account_shadow->account) : nullptr;
    if (!account) throw CVTError(data_error::missing_account);
    return account;
}

// Only the first error decides. A lost answer or a retryable status gives true; another kind of
// error, or an empty list, gives false.
bool CVTActionRemovedGenericCompleteDataOperation::alone_runs_again_after(const std::vector<CVTError>& errors) const {
    if (errors.empty()) return false;
    return outcome_unknown(errors.front()) || GoogleError(errors.front()).is_retryable_status();
}

CVTActionResult CVTActionRemovedGenericCompleteDataOperation::produce_action_result(
    const std::shared_ptr<CVTActionShadow>& shadow, bool cancelled, const std::optional<std::vector<CVTError>>& errors,
    os::Transaction& transaction) {
    // The outcome first: whether the action runs again is decided there, and the rows follow it.
    auto result = CVTActionGenericCompleteDataOperation::produce_action_result(shadow, cancelled, errors, transaction);
    if (shadow) {
        try {
            // A CVTError from the row update is logged and goes no further, so it cannot replace
            // the result already settled above.
            reset_thread_for_action_last_error(*shadow, errors, transaction);
        } catch (const CVTError& error) {
            vantor::log_error("reset_thread_for_action_last_error " + error.text());
        }
    }
    return result;
}

// Changes rows only when action_no_run is 1 on the stored record. A record that is gone is logged
// if there were errors and otherwise passed over in silence.
void CVTActionRemovedGenericCompleteDataOperation::reset_thread_for_action_last_error(
    const CVTActionShadow& shadow, const std::optional<std::vector<CVTError>>& errors, os::Transaction& transaction) {
    auto action = transaction.edit<CVTAction>(shadow.action);
    if (!action) {
        if (errors) vantor::log_error("reset_thread_for_action_last_error missing action");
        return;
    }
    if (action->action_no_run() != 1) return;  // it runs again
    // Done or given up: the rows it hid follow the actions still pending. The completion sorted the threads
    // while the action was still running, so a done trash would otherwise keep its label rows hidden for ever.
    for (const auto& thread : action->action_threads()) CVTSortThreadUtility::apply_pending_actions(*thread);
    // An action on single messages reaches its threads through them, so a thread holding two of
    // those messages is handled twice.
    for (const auto& message : action->action_messages()) {
        if (auto thread = message->thread()) CVTSortThreadUtility::apply_pending_actions(*thread);
    }
}

// Follows the order of the ids and skips labels the account does not have: {A, X, B} with X
// unknown gives the folders of A and B. The answer can be shorter than the ids, so the two must
// not be paired by position.
std::vector<std::shared_ptr<CVTFolder>> folders_with_label_ids(const std::vector<std::string>& ids, const CVTAccount& account) {
    std::vector<std::shared_ptr<CVTFolder>> folders;
    for (const auto& id : ids) {
        if (auto folder = CVTAccountUtility::folder_with_label_id(id, account)) folders.push_back(folder);
    }
    return folders;
}

}  // namespace vantor
