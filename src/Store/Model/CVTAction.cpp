/*
 * Dates a new action with the moment of its insertion and decides from its stored fields whether
 * an action still counts as pending.
 */
#include "CVTAction.h"

#include "CVTAccount.h"
#include "CVTAttachment.h"
#include "CVTFolder.h"
#include "CVTLocalMessage.h"
#include "CVTMessage.h"
#include "CVTThread.h"
#include "PendingAction.h"
#include "Store/Enumerations/RecordEnumerations.h"

#include <chrono>

namespace vantor {

#define CVT_CLASS CVTAction
CVT_ACTION_RELATIONSHIPS(CVT_DEFINE_RELATIONSHIP)
#undef CVT_CLASS


void CVTAction::awake_from_insert() {
    CVTBase::awake_from_insert();
    set_date(std::chrono::system_clock::now());
}

// All five tests must pass. action_retry is compared with 5, so an action at 4 can still be
// pending and one at 5 cannot.
bool is_pending_action(const CVTAction& action) {
    auto state = action.action_run_state();
    return action.action_no_run() != 1 && state != static_cast<std::int16_t>(cvt_action_run_state::done) &&
           state != static_cast<std::int16_t>(cvt_action_run_state::canceled) && action.action_is_retryable() != 0 &&
           action.action_retry() < 5;
}

}  // namespace vantor
