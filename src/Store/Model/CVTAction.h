/*
 * Declares the record of a queued command as two lists, one of attributes and one of
 * relationships, which the class body expands into accessors such as action_run_state() and
 * set_date(). CVTAction.cpp expands the relationship list a second time for the definitions. An
 * action links to the account, folders, messages, threads, attachment or draft it concerns, and to
 * other actions for undo, redo and sub-actions.
 */
#pragma once
#include <memory>
#include <vector>

#include "CVTBase.h"
#include "Store/Enumerations/RecordEnumerations.h"

namespace vantor {

class CVTAccount;
class CVTAttachment;
class CVTFolder;
class CVTLocalMessage;
class CVTMessage;
class CVTThread;

// Each entry gives a name and a stored type; a third argument names the enumeration whose values
// the number holds, as cvt_action_run_state does for action_run_state.
#define CVT_ACTION_ATTRIBUTES(X)                 \
    X(action_account_group, int16)               \
    X(action_error, string)                      \
    X(action_group, int16)                       \
    X(action_has_parent, int16)                  \
    X(action_is_redo, int16)                     \
    X(action_is_redoable, int16)                 \
    X(action_is_retryable, int16)                \
    X(action_is_undo, int16)                     \
    X(action_is_undoable, int16)                 \
    X(action_needs_update_before_running, int16) \
    X(action_no_run, int16)                      \
    X(action_retry, int16)                       \
    X(action_run_state, int16, cvt_action_run_state) \
    X(action_temp_remove_folder, int16)          \
    X(action_type, string)                       \
    X(attachment_calendar_action, int16, calendar_action) \
    X(attachment_calendar_event_uid, string)     \
    X(attachment_calendar_id, string)            \
    X(date, date)                                \
    X(draft_delete_local, int16)                 \
    X(draft_include_attachments, int16)          \
    X(draft_send_archive, int16)

// Each entry gives the name, the target class, the cardinality, the inverse in the target's list
// and the delete rule. The two sides name each other: action_account gives actions as its inverse,
// and actions in CVTAccount gives action_account. Only sub_actions cascades, so deleting a parent
// action takes its sub-actions along, while the other links are just cleared.
#define CVT_ACTION_RELATIONSHIPS(X)                                              \
    X(action_account, CVTAccount, to_one, actions, nullify)                      \
    X(action_attachment, CVTAttachment, to_one, actions, nullify)                \
    X(action_current_folder, CVTFolder, to_one, current_folder_actions, nullify) \
    X(action_folders_add, CVTFolder, to_many, folder_add_actions, nullify)       \
    X(action_folders_remove, CVTFolder, to_many, folder_remove_actions, nullify) \
    X(action_messages, CVTMessage, to_many, actions, nullify)                    \
    X(action_threads, CVTThread, to_many, actions, nullify)                      \
    X(draft, CVTLocalMessage, to_one, actions_draft, nullify)                    \
    X(original_redo_action, CVTAction, to_one_holding, redo_action, nullify)     \
    X(original_undo_action, CVTAction, to_one_holding, undo_action, nullify)     \
    X(parent_action, CVTAction, to_one, sub_actions, nullify)                    \
    X(redo_action, CVTAction, to_one, original_redo_action, nullify)             \
    X(sub_actions, CVTAction, to_many, parent_action, cascade)                   \
    X(undo_action, CVTAction, to_one, original_undo_action, nullify)

// One queued user command and its run state.
class CVTAction : public CVTBase {
public:
    VANTOR_ENTITY(CVTAction)
    CVT_ACTION_ATTRIBUTES(CVT_ACCESSORS_ATTRIBUTE)
    CVT_ACTION_RELATIONSHIPS(CVT_ACCESSORS_RELATIONSHIP)

    // The base's insert hook, then date = now.
    void awake_from_insert() override;
};

}  // namespace vantor
