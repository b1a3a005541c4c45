#include "CVTPendingActions.h"

#include "Store/Model/CVTAction.h"
#include "Store/Model/PendingAction.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"

namespace vantor {

namespace {
std::vector<std::shared_ptr<CVTAction>> pending_of(const std::vector<std::shared_ptr<CVTAction>>& actions) {
    std::vector<std::shared_ptr<CVTAction>> out;
    for (auto& a : actions) {
        if (is_pending_action(*a)) out.push_back(a);
    }
    return out;
}
}  // namespace

std::vector<std::shared_ptr<CVTAction>> CVTPendingActions::pending_message_actions(const CVTMessage& message) {
    return pending_of(message.actions());
}

std::vector<std::shared_ptr<CVTAction>> CVTPendingActions::pending_thread_actions(const CVTThread& thread) {
    return pending_of(thread.actions());
}

std::vector<std::shared_ptr<CVTAction>> CVTPendingActions::pending_draft_actions(const CVTLocalMessage& draft) {
    return pending_of(draft.actions_draft());
}

}  // namespace vantor
