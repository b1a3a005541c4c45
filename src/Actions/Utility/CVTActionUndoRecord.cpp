// The record that takes a stored action back (undo) or does it again (redo).
#include "CVTActionUtility.h"

#include <algorithm>

#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTFolder.h"
#include "Core/Errors/CVTError.h"
#include "Platform/ObjectStore/Context.h"
#include "Store/Queries/FolderLookup.h"

namespace vantor {

namespace {
using enum cvt_action_type;
using Folders = std::vector<std::shared_ptr<CVTFolder>>;

// The new record is tried again like the command it inverts: a kill or one server error must not lose it.
void link_to_original(CVTAction& record, const std::shared_ptr<CVTAction>& original, bool undo) {
    record.set_action_is_retryable(1);
    if (undo) {
        record.set_original_undo_action(original);
        record.set_action_is_undo(1);
    } else {
        record.set_original_redo_action(original);
        record.set_action_is_redo(1);
    }
}

// The folders the new single record adds and removes, and its kind (an undone trash is a label change).
struct Change {
    cvt_action_type kind;
    Folders add, remove;
};

Change inverse_of(cvt_action_type kind, const CVTAction& action) {
    switch (kind) {
        case archive:
        case mark_as_read:
        case mark_as_unstarred:
        case mark_as_unspam: return {kind, action.action_folders_remove(), {}};
        case mark_as_unread:
        case mark_as_starred:
        case mark_as_spam: return {kind, {}, action.action_folders_add()};
        case modify_label:
        case move_to_inbox: return {kind, action.action_folders_remove(), action.action_folders_add()};
        case trash: {
            Change change{modify_label, {}, {}};
            if (auto current = action.action_current_folder()) change.add.push_back(current);
            if (auto account = action.action_account()) {
                if (auto bin = account_folder_of_type(*account, folder_type::trash)) change.remove.push_back(bin);
            }
            return change;
        }
        default: throw CVTError(action_error::missing_undo_action);
    }
}
}  // namespace

bool CVTActionUtility::can_invert(cvt_action_type kind) {
    switch (kind) {
        case archive:
        case mark_as_read:
        case mark_as_unread:
        case mark_as_starred:
        case mark_as_unstarred:
        case mark_as_spam:
        case mark_as_unspam:
        case modify_label:
        case move_to_inbox:
        case trash: return true;
        default: return false;
    }
}

std::shared_ptr<CVTAction> CVTActionUtility::undo_redo_action(const std::shared_ptr<CVTAction>& action,
                                                              const std::shared_ptr<CVTAction>& parent, bool undo,
                                                              os::Transaction& transaction) {
    auto kind = action ? action_type_from_raw(action->action_type().value_or("")) : std::nullopt;
    if (!kind) throw CVTError(action_error::missing_action_type);

    if (action->action_group() >= 1) {
        auto subs = action->sub_actions();
        if (subs.empty()) throw CVTError(action_error::missing_sub_actions);
        action->set_action_no_run(0);
        auto group = transaction.create<CVTAction>();
        group->set_action_type(std::string(raw_value(*kind)));
        link_to_original(*group, action, undo);
        group->set_action_group(1);
        group->set_action_account(action->action_account());
        group->set_action_current_folder(action->action_current_folder());
        if (*kind == act_account_group) group->set_action_account_group(1);
        if (parent) {
            group->set_parent_action(parent);
            group->set_action_has_parent(1);
        }
        // The sub-actions in creation order, so that the new ones run in the order of the originals.
        std::stable_sort(subs.begin(), subs.end(), [](const auto& a, const auto& b) { return a->object_id() < b->object_id(); });
        bool any = false;
        for (const auto& sub : subs) {
            auto sub_kind = action_type_from_raw(sub->action_type().value_or(""));
            if (sub_kind && is_draft_kind(*sub_kind)) continue;
            undo_redo_action(sub, group, undo, transaction);
            any = true;
        }
        if (!any) throw CVTError(action_error::missing_undo_action);
        return group;
    }

    Change change = undo ? inverse_of(*kind, *action)
                         : Change{*kind, action->action_folders_add(), action->action_folders_remove()};
    auto record = transaction.create<CVTAction>();
    record->set_action_type(std::string(raw_value(change.kind)));
    link_to_original(*record, action, undo);
    record->set_action_account(action->action_account());
    record->set_action_current_folder(action->action_current_folder());
    record->set_action_threads(action->action_threads());
    // A command on messages is taken back on the same messages: without them the record would have nothing
    // to send to Gmail.
    record->set_action_messages(action->action_messages());
    record->set_action_folders_add(change.add);
    record->set_action_folders_remove(change.remove);
    if (parent) {
        record->set_parent_action(parent);
        record->set_action_has_parent(1);
    }
    return record;
}

}  // namespace vantor
