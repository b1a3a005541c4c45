#pragma once
#include <memory>

#include "Drafts/Model/CVTComposerProxyMessage.h"
#include "Drafts/Operations/CVTMainRecordDataOperation.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTLocalMessage.h"

namespace vantor {

// Makes the draft of an open composer whose sender changed; the result is the new draft of the main context.
// The records given may be of any context: they are read again in the transaction. Throws draft_error
// missing_composer_message, missing_draft, missing_sender, cannot_create_draft, and the creation's errors.
class CVTDraftChangeSenderDataOperation : public CVTMainRecordDataOperation<CVTLocalMessage> {
public:
    CVTDraftChangeSenderDataOperation() : CVTMainRecordDataOperation(CVTError(draft_error::cannot_create_draft)) {}

    std::shared_ptr<CVTAccount> account;  // the new sender, an account or an alias
    std::shared_ptr<CVTLocalMessage> draft;
    std::shared_ptr<CVTComposerProxyMessage> composer_message;  // a copy; the live model stays on the main thread

    std::shared_ptr<CVTLocalMessage> run(os::Transaction& transaction) override;
};

}  // namespace vantor
