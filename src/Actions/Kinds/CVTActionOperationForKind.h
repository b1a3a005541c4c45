#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Actions/Run/CVTActionGenericOperation.h"
#include "Actions/Vocabulary/CVTActionType.h"
#include "Platform/Foundation/Services.h"

namespace vantor {

// The operations of the draft and send kinds, which the drafts subsystem makes; nothing for a kind it does
// not run.
struct DraftOperationHooks {
    static constexpr std::string_view group_name = "draft_operations";
    std::function<std::shared_ptr<CVTActionGenericOperation>(cvt_action_type kind)> draft_operation;

    std::vector<HookPresence> hook_presence() const { return {{"draft_operation", bool(draft_operation)}}; }
};

// The operation that runs a stored action of the kind (its raw text). Throws cannot_execute_none for none and
// the compose kinds, cannot_execute_unmapped (logged with the case name) for a kind no operation runs, and
// cannot_execute_action_operation_mismatch for a text that names no kind.
std::shared_ptr<CVTActionGenericOperation> operation_for_kind(const std::string& raw_kind);

// Whether an operation runs stored actions of the kind.
bool operation_available(cvt_action_type kind);

}  // namespace vantor
