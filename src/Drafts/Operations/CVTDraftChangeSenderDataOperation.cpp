/*
 * Reads the draft and the new sender again in the transaction, then has CVTDraftUtility build the
 * sender's draft from them and the composer's message.
 */
#include "CVTDraftChangeSenderDataOperation.h"

#include "Drafts/Create/CVTDraftUtility.h"

namespace vantor {

std::shared_ptr<CVTLocalMessage> CVTDraftChangeSenderDataOperation::run(os::Transaction& transaction) {
    if (!composer_message) throw CVTError(draft_error::missing_composer_message);
    auto current = draft ? transaction.fetch_existing<CVTLocalMessage>(draft) : nullptr;
    if (!current) throw CVTError(draft_error::missing_draft);
    // A null account skips the fetch and ends in missing_sender, just as a fetch that returns null
    // does.
    auto sender = account ? transaction.fetch_existing<CVTAccount>(account) : nullptr;
    if (!sender) throw CVTError(draft_error::missing_sender);
    return CVTDraftUtility::create_sender_draft(sender, current, *composer_message, transaction);
}

}  // namespace vantor
