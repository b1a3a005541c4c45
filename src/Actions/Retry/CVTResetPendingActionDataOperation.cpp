#include "CVTResetPendingActionDataOperation.h"

#include "CVTActionRetryRule.h"

#include <algorithm>

#include "Actions/Vocabulary/CVTActionType.h"
#include "Content/Parsing/CVTMessageUtility.h"
#include "Core/Singletons/Log.h"
#include "Store/Enumerations/RecordEnumerations.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTLocalMessage.h"

namespace vantor {

std::vector<std::shared_ptr<CVTLocalMessageInfo>> CVTResetPendingActionDataOperation::run(os::Transaction& transaction) {
    os::FetchRequest pending(CVTAction::entity_name);
    pending
        .where(CVTAction::k_action_run_state.in(std::vector{
            cvt_action_run_state::running, cvt_action_run_state::retryng, cvt_action_run_state::created}))
        .order_by(CVTAction::k_updateDate)
        .limited_to(limit);
    for (auto& action : transaction.fetch_all<CVTAction>(pending)) {
        action->set_action_run_state(cvt_action_run_state::failed);
        // An action alone or in a group is offered to the retry round while it has rounds left; the rest
        // would otherwise keep its rows hidden for ever.
        if (action->sub_actions().empty() && action->action_no_run() != 1 && !action_can_run_again(*action)) {
            give_up_action(*action);
        }
    }

    os::FetchRequest editing(CVTLocalMessage::entity_name);
    editing.where(CVTLocalMessage::k_local_draft == 1 && CVTLocalMessage::k_local_editing_draft == 1);
    for (auto& draft : transaction.fetch_all<CVTLocalMessage>(editing)) draft->set_local_editing_draft(0);

    os::FetchRequest deleted(CVTLocalMessage::entity_name);
    deleted.where(CVTLocalMessage::k_local_draft == 1 && CVTLocalMessage::k_local_deleted_draft == 1);
    for (auto& draft : transaction.fetch_all<CVTLocalMessage>(deleted)) {
        CVTMessageUtility::delete_local_deleted_draft(draft, transaction);
    }

    os::FetchRequest offline(CVTLocalMessage::entity_name);
    offline.where(CVTLocalMessage::k_local_draft == 1 && CVTLocalMessage::k_local_deleted_draft == 0 &&
                  CVTLocalMessage::k_draft_is_online == 0);
    std::vector<std::shared_ptr<CVTLocalMessageInfo>> uploads;
    for (auto& draft : transaction.fetch_all<CVTLocalMessage>(offline)) {
        // A send that runs again uploads its draft itself, after looking at what Gmail already has: an upload
        // beside it could make a second Gmail draft or take the draft out of the send's hands.
        if (std::ranges::any_of(draft->actions_draft(), [](const auto& action) {
                return action->action_type() == raw_value(cvt_action_type::send_draft) &&
                       action->action_run_state() == static_cast<std::int16_t>(cvt_action_run_state::failed) &&
                       action->action_no_run() != 1 && action_can_run_again(*action);
            })) {
            continue;
        }
        try {
            auto info = std::make_shared<CVTLocalMessageInfo>(*draft);
            info->include_attachments = 1;
            info->delete_local = 1;
            info->send_archive = draft->sendAndArchive();
            info->end_editing = 0;
            uploads.push_back(std::move(info));
        } catch (const CVTError& error) {
            log_verbose("cannot resend local draft " + error.text());
        }
    }
    return uploads;
}

}  // namespace vantor
