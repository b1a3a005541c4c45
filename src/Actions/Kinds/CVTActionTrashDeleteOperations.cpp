#include "CVTActionTrashDeleteOperations.h"

#include "Actions/Kinds/ActionGmailSteps.h"
#include "Actions/Kinds/CVTActionDeleteGmailStep.h"
#include "Actions/Kinds/CVTActionModifyInteractOperation.h"
#include "Content/Neighbours/CVTContactUtility.h"
#include "Content/Parsing/CVTMessageUtility.h"
#include "Core/Operations/CVTComposite.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Queries/FolderLookup.h"

namespace vantor {

void CVTActionTrashOperation::execute_action(const std::shared_ptr<CVTActionShadow>& shadow) {
    auto gmail = make_op<CVTThreadTrashGmailOperation>();
    set_action_ids(*gmail, *shadow);
    auto complete = closing_step<CVTActionTrashCompleteDataOperation>(gmail, shadow);
    auto refresh = refresh_step(shadow, {"TRASH"});
    run_steps(*this, action_steps, result_at<1>{}, gmail, complete, refresh);
}

void CVTActionTrashCompleteDataOperation::complete_action(CVTAction&, os::Transaction& transaction) {
    auto shadow = find_action_shadow();
    auto account = check_batch_result(*shadow, transaction);
    auto trash = account_folder_of_type(*account, folder_type::trash);
    if (!trash) throw CVTError(data_error::missing_account);
    move_messages_to_trash(action_messages(*shadow, *account, message_mode, transaction), trash, *shadow, transaction);
}

void move_messages_to_trash(const std::vector<std::shared_ptr<CVTMessage>>& messages,
                            const std::shared_ptr<CVTFolder>& trash, const CVTActionShadow& shadow,
                            os::Transaction& transaction) {
    for (const auto& message : messages) {
        message->add_to_folders(trash);
        CVTMessageUtility::update_flags_from_folders(message, true, transaction);
        CVTContactUtility::rank_message(*message, contact_rank::rank_trash, transaction);
        // Gmail takes a trashed message out of the inbox and spam and keeps its other labels (the lists of other
        // folders leave trashed mail out): the store does the same, so that a refresh finds nothing to change.
        // A local draft also leaves the drafts, so that it is no longer edited or sent.
        bool local_draft = std::dynamic_pointer_cast<CVTLocalMessage>(message) != nullptr;
        std::vector<std::shared_ptr<CVTFolder>> leaving;
        for (const auto& folder : message->folders()) {
            auto type = folder->folderType_case();
            if (type == folder_type::inbox || type == folder_type::spam || (local_draft && type == folder_type::draft)) {
                leaving.push_back(folder);
            }
        }
        apply_modify_to_message(message, shadow, {}, leaving, transaction);
    }
}

void CVTActionDeleteOperation::execute_action(const std::shared_ptr<CVTActionShadow>& shadow) {
    auto gmail = make_op<CVTActionDeleteGmailStep>();
    set_action_ids(*gmail, *shadow);
    // A run before this one may have reached Gmail without its answer coming back.
    gmail->look_first = shadow->act_retry > 0;
    auto complete = closing_step<CVTActionDeleteCompleteOperation>(gmail, shadow);
    run_steps(*this, action_steps, last_result{}, gmail, complete);
}

void CVTActionDeleteCompleteOperation::complete_action(CVTAction&, os::Transaction& transaction) {
    auto shadow = find_action_shadow();
    auto account = check_batch_result(*shadow, transaction);
    for (const auto& message : action_messages(*shadow, *account, message_mode, transaction)) {
        CVTMessageUtility::delete_message(message, false, transaction);
    }
}

}  // namespace vantor
