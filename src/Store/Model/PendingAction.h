#pragma once

namespace vantor {

class CVTAction;

// Whether the action may still run: action_no_run not 1, run state neither done nor canceled, retryable and
// tried fewer than five times.
bool is_pending_action(const CVTAction& action);

}  // namespace vantor
