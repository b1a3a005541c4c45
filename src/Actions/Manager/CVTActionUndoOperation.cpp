/*
 * Builds the record that reverses or repeats one stored action within the caller's transaction and
 * returns its snapshot as a one-element list.
 */
#include "CVTActionUndoOperation.h"

#include "Actions/Utility/CVTActionUtility.h"
#include "Store/Model/CVTAction.h"

namespace vantor {

std::vector<std::shared_ptr<CVTActionShadow>> CVTActionUndoOperation::run(os::Transaction& transaction) {
    if (!action.valid()) return {};
    auto stored = transaction.edit<CVTAction>(action);
    if (!stored) return {};
    // The flag checked depends on the direction, and a refusal throws before undo_redo_action is
    // called.
    if (undo && stored->action_is_undoable() == 0) throw CVTError(action_error::action_is_not_undoable);
    if (!undo && stored->action_is_redoable() == 0) throw CVTError(action_error::action_is_not_redoable);
    auto record = CVTActionUtility::undo_redo_action(stored, nullptr, undo, transaction);
    return {std::make_shared<CVTActionShadow>(*record)};
}

}  // namespace vantor
