#pragma once
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "Actions/Vocabulary/CVTRunActionInfo.h"
#include "Platform/Foundation/Services.h"

namespace vantor {

class CVTMessage;

// The compose entry, which the drafts subsystem puts in: the composer kinds of the vocabulary go there instead
// of being stored, and a draft opened from the message list asks it whether it may be edited. Both run on the
// main queue.
struct ComposeEntryHooks {
    static constexpr std::string_view group_name = "compose_entry";
    std::function<void(std::shared_ptr<CVTRunActionInfo>)> run_compose_action;
    std::function<bool(const std::shared_ptr<CVTMessage>&)> can_edit_draft;

    std::vector<HookPresence> hook_presence() const {
        return {{"run_compose_action", bool(run_compose_action)}, {"can_edit_draft", bool(can_edit_draft)}};
    }
};

}  // namespace vantor
