/*
 * Refetches the draft's stored record inside the transaction, since only a shadow of it is held
 * here, and builds the message from that record without extra headers.
 */
#include "CVTCreateMimeDataOperation.h"

#include "CVTMimeUtility.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Shadows/CVTLocalMessageShadow.h"

namespace vantor {

std::string CVTCreateMimeDataOperation::run(os::Transaction& transaction) {
    // A draft that was never set and one whose record is gone both end in missing_draft.
    if (!draft) throw CVTError(draft_error::missing_draft);
    auto record = transaction.fetch_existing<CVTLocalMessage>(draft->local_message);
    if (!record) throw CVTError(draft_error::missing_draft);
    return CVTMimeUtility::build_mime(*record, std::nullopt, include_attachments);
}

}  // namespace vantor
