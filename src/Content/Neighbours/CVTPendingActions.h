#pragma once
#include <memory>
#include <vector>

namespace vantor {

class CVTAction;
class CVTMessage;
class CVTThread;
class CVTLocalMessage;

// The filters of pending actions that keep synchronisation and deletion away from messages with user
// commands still to run. They read only stored action fields, so they live below synchronisation; the
// actions' own utility answers with them.
struct CVTPendingActions {
    // The actions that may still run (is_pending_action).
    static std::vector<std::shared_ptr<CVTAction>> pending_message_actions(const CVTMessage& message);
    static std::vector<std::shared_ptr<CVTAction>> pending_thread_actions(const CVTThread& thread);
    // The draft actions (a send among them) that may still run on the draft.
    static std::vector<std::shared_ptr<CVTAction>> pending_draft_actions(const CVTLocalMessage& draft);
};

}  // namespace vantor
