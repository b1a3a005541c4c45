/*
 * Looks the draft up by its guid inside the transaction and saves the composer's copy into it,
 * once both inputs are known to be set.
 */
#include "CVTComposerMessageDraftUpdateDataOperation.h"

#include "Drafts/Create/CVTDraftUtility.h"
#include "Drafts/Folder/CVTComposerProxyMessageUtility.h"

namespace vantor {

std::shared_ptr<CVTLocalMessage> CVTComposerMessageDraftUpdateDataOperation::run(os::Transaction& transaction) {
    if (!composer_message) throw CVTError(draft_error::missing_composer_message);
    if (!draft_info) throw CVTError(draft_error::missing_draft);
    auto draft = CVTDraftUtility::local_draft_for_info(draft_info->draft_guid, transaction);
    if (!draft) throw CVTError(draft_error::missing_draft);
    // Set before the save, so that the message saved carries the flag of draft_info and not the
    // one it was copied with.
    composer_message->end_editing = draft_info->end_editing;
    CVTComposerProxyMessageUtility::save_composer_message(draft, *composer_message, transaction);
    return draft;
}

}  // namespace vantor
