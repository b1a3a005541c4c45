/*
 * Clears what an interrupted run left in the store: unfinished actions become failed, drafts lose
 * their editing flag, and drafts that are deleted or not online are counted for the log. All of it
 * happens in one transaction, and no pass uses the result of another.
 */
#include "CVTResetPendingActionDataOperation.h"

#include <utility>

#include "Core/Singletons/Log.h"
#include "Store/Enumerations/RecordEnumerations.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTLocalMessage.h"

namespace vantor {

bool CVTResetPendingActionDataOperation::run(os::Transaction& transaction) {
    os::FetchRequest pending(CVTAction::entity_name);
    pending
        .where(CVTAction::k_action_run_state.in(std::vector{
            cvt_action_run_state::running, cvt_action_run_state::retryng, cvt_action_run_state::created}))
        .order_by(CVTAction::k_updateDate)
        .limited_to(limit);
    // With a limit of 100 and 130 unfinished actions, the 30 changed most recently keep their
    // state in this run.
    for (auto& action : transaction.fetch_all<CVTAction>(pending)) {
        action->set_action_run_state(cvt_action_run_state::failed);
    }

    os::FetchRequest editing(CVTLocalMessage::entity_name);
    editing.where(CVTLocalMessage::k_local_draft == 1 && CVTLocalMessage::k_local_editing_draft == 1);
    for (auto& draft : transaction.fetch_all<CVTLocalMessage>(editing)) draft->set_local_editing_draft(0);

    os::FetchRequest left(CVTLocalMessage::entity_name);
    // A draft that is both deleted and not online matches once, so it adds one to the count.
    left.where(CVTLocalMessage::k_local_draft == 1 &&
               (CVTLocalMessage::k_local_deleted_draft == 1 || CVTLocalMessage::k_draft_is_online == 0));
    if (auto waiting = transaction.count(left); waiting > 0) {
        log_verbose("reset_pending_actions " + std::to_string(waiting) +
                    " deleted or unsent drafts: draft repair not available");
    }
    return true;
}

}  // namespace vantor
