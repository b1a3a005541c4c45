/*
 * Picks the operation that runs a stored action from the action's kind. One switch serves both
 * entry points: operation_for_kind turns whatever it cannot run into an error, while
 * operation_available turns the same cases into false. Draft and send kinds go through a hook that
 * a higher layer fills in, so this code does not depend on that layer.
 */
#include "CVTActionOperationForKind.h"

#include "Actions/Cleanup/CVTCleanLabelFromMessagesActionOperation.h"
#include "Actions/Calendar/CVTActionModifyCalendarOperation.h"
#include "Actions/Kinds/CVTActionModifyInteractOperation.h"
#include "Actions/Kinds/CVTActionOpenMessageOperation.h"
#include "Actions/Kinds/CVTActionTrashDeleteOperations.h"
#include "Actions/Vocabulary/CVTActionType.h"
#include "Core/Singletons/Log.h"

namespace vantor {

namespace {
// Nothing for a kind no operation runs.
std::shared_ptr<CVTActionGenericOperation> mapped_operation(cvt_action_type kind) {
    using enum cvt_action_type;
    switch (kind) {
        case archive: case mark_as_read: case mark_as_unread: case mark_as_starred: case mark_as_unstarred:
        case mark_as_spam: case mark_as_unspam: case modify_label: case move_to: case move_to_inbox:
            // One operation is enough for these kinds because the labels to add and remove come
            // with the action's shadow.
            return make_op<CVTActionModifyInteractOperation>();
        case trash: return make_op<CVTActionTrashOperation>();
        case delete_: return make_op<CVTActionDeleteOperation>();
        case archive_all: return make_op<CVTCleanLabelFromMessagesActionOperation>();
        case clean_all: {
            auto clean = make_op<CVTCleanLabelFromMessagesActionOperation>();
            clean->delete_ = true;
            return clean;
        }
        case open_message: return make_op<CVTActionOpenMessageOperation>();
        case modify_calendar: return make_op<CVTActionModifyCalendarOperation>();
        case none: case compose: case reply: case reply_all: case forward: case editor:
            // Thrown rather than answered with null, so that operation_for_kind reports these
            // kinds as cannot_execute_none and does not log them as unmapped.
            throw CVTError(action_error::cannot_execute_none);
        default: {
            // The draft and send kinds belong to the drafts subsystem, above this one.
            if (!is_draft_kind(kind)) return nullptr;
            const auto& make = Services::current().hooks<DraftOperationHooks>().draft_operation;
            // The hook may be unset, and calling an empty std::function throws
            // std::bad_function_call, which operation_available does not catch. Null makes the
            // kind count as unmapped instead.
            return make ? make(kind) : nullptr;
        }
    }
}
}  // namespace

std::shared_ptr<CVTActionGenericOperation> operation_for_kind(const std::string& raw_kind) {
    auto kind = action_type_from_raw(raw_kind);
    if (!kind) throw CVTError(action_error::cannot_execute_action_operation_mismatch);
    if (auto operation = mapped_operation(*kind)) return operation;
    vantor::log_error("cannot_execute_unmapped [" + std::string(case_name(*kind)) + "]");
    throw CVTError(action_error::cannot_execute_unmapped);
}

bool operation_available(cvt_action_type kind) {
    try {
        // Builds an operation and drops it, so the answer follows the same switch that
        // operation_for_kind uses. For a draft kind this calls the hook too.
        return mapped_operation(kind) != nullptr;
    } catch (const CVTError&) {
        return false;  // none and the compose kinds are never stored actions
    }
}

}  // namespace vantor
