#pragma once
#include <memory>
#include <vector>

namespace vantor {

class CVTAction;
class CVTMessage;
class CVTThread;

// The filters of pending actions that keep synchronisation and deletion away from messages with user
// commands still to run. They read only stored action fields, so they live here until the actions
// subsystem brings its own.
struct CVTActionUtility {
    // Actions that may still run: action_no_run not 1, run state neither done nor canceled, retryable and
    // tried fewer than five times.
    static std::vector<std::shared_ptr<CVTAction>> pending_message_actions(const CVTMessage& message);
    static std::vector<std::shared_ptr<CVTAction>> pending_thread_actions(const CVTThread& thread);
    static bool is_pending(const CVTAction& action);
};

}  // namespace vantor
