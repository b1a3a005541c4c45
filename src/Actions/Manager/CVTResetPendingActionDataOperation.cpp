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
        .where(os::Key("action_run_state")
                   .in(std::vector<os::Value>{std::to_underlying(cvt_action_run_state::running),
                                              std::to_underlying(cvt_action_run_state::retryng),
                                              std::to_underlying(cvt_action_run_state::created)}))
        .order_by("updateDate")
        .limited_to(limit);
    for (auto& action : transaction.fetch_all<CVTAction>(pending)) {
        action->set_action_run_state(static_cast<std::int16_t>(cvt_action_run_state::failed));
    }

    os::FetchRequest editing(CVTLocalMessage::entity_name);
    editing.where(os::Key("local_draft") == 1 && os::Key("local_editing_draft") == 1);
    for (auto& draft : transaction.fetch_all<CVTLocalMessage>(editing)) draft->set_local_editing_draft(0);

    os::FetchRequest left(CVTLocalMessage::entity_name);
    left.where(os::Key("local_draft") == 1 &&
               (os::Key("local_deleted_draft") == 1 || os::Key("draft_is_online") == 0));
    if (auto waiting = transaction.count(left); waiting > 0) {
        log_verbose("reset_pending_actions " + std::to_string(waiting) +
                    " deleted or unsent drafts: draft repair not available");
    }
    return true;
}

}  // namespace vantor
