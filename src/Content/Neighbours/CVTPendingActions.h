#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Platform/ObjectStore/Value.h"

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

    // The labels the message keeps when a read of Gmail that began at `read_began` answered `gmail_labels`:
    // while a command on it or its thread is still to run, those the store holds (the command's local effect
    // so far); else the answer with each command done since the read began applied over it, oldest first.
    // So a refresh that read before a command reached Gmail never undoes the command.
    static std::vector<std::string> labels_after_local_actions(const CVTMessage& message,
                                                               std::vector<std::string> gmail_labels,
                                                               os::Date read_began);
};

}  // namespace vantor
