#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CVTAccountShadow.h"
#include "CVTAttachmentShadow.h"
#include "CVTFolderShadow.h"
#include "CVTLocalMessageShadow.h"
#include "CVTMessageShadow.h"
#include "CVTThreadShadow.h"
#include "Store/Enumerations/RecordEnumerations.h"

namespace vantor {

class CVTAction;
class CVTBaseOperation;
class GoogleTicket;

// A snapshot of a stored action with everything it refers to, built in one pass so that running the
// action needs no further reads. act_type keeps the stored raw text of the action type ("action_trash");
// the action subsystem maps it onto its vocabulary (empty: no type).
class CVTActionShadow {
public:
    // Throws what load_action throws.
    explicit CVTActionShadow(const CVTAction& action);
    virtual ~CVTActionShadow() = default;

    // Brings the snapshot up to date from the action (a later transaction's record). Throws action_error
    // missing_zguid, the draft's or a sub-action's error, action_error missing_account, then the errors of the
    // thread, message, folder and attachment snapshots; fields replaced before a failure keep their new values.
    virtual void load_action(const CVTAction& action);

    std::string action_zguid;
    std::string act_type;
    os::ObjectID action;
    // The action operation running it (the actions' CVTActionGenericOperation, above the store).
    std::weak_ptr<CVTBaseOperation> related_operation;
    std::shared_ptr<CVTAccountShadow> account_shadow;
    std::vector<std::shared_ptr<CVTThreadShadow>> thread_shadow;
    std::vector<std::shared_ptr<CVTMessageShadow>> messages_shadow;
    std::vector<std::shared_ptr<CVTFolderShadow>> folder_add_shadow;
    std::vector<std::shared_ptr<CVTFolderShadow>> folder_remove_shadow;
    std::vector<std::shared_ptr<CVTActionShadow>> actions_sub_shadow;
    std::int16_t act_group = 0;
    std::int16_t act_account_group = 0;
    std::int16_t act_is_undo = 0;
    std::int16_t action_is_undoable = 0;
    std::int16_t action_is_redo = 0;
    std::int16_t action_is_redoable = 0;
    std::int16_t act_retry = 0;
    std::int16_t act_no_run = 0;
    std::int16_t action_is_retryable = 0;
    std::optional<std::string> act_error;
    std::int16_t act_run_state = 0;
    // Attached by the sending progress view: (request ticket, bytes sent, total bytes).
    std::function<void(const std::shared_ptr<GoogleTicket>& ticket, std::uint64_t sent, std::uint64_t expected)>
        upload_progress_block;
    std::shared_ptr<CVTAttachmentShadow> attachment_shadow;
    std::optional<calendar_action> act_cal_action;
    std::optional<std::string> act_event_uid;
    std::optional<std::string> act_calendar_id;
    // For an invitation answer: the account's own addresses (its address and its send-as aliases), one of which
    // is the attendee being answered for.
    std::vector<std::string> act_account_mails;
    std::shared_ptr<CVTLocalMessageShadow> draft_shadow;
    os::Date act_create_date;
    std::int16_t act_needs_update_before_running = 0;
};

}  // namespace vantor
