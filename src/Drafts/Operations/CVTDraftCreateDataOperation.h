#pragma once
#include <memory>
#include <optional>

#include "Drafts/Create/CVTDraftUtility.h"
#include "Drafts/Operations/CVTMainRecordDataOperation.h"
#include "Store/Model/CVTLocalMessage.h"

namespace vantor {

// Creates (or reuses) the local draft of a composer that opens; the result is the draft of the main context.
// Throws draft_error missing_composer_info, cannot_create_draft, and the draft creation's errors.
class CVTDraftCreateDataOperation : public CVTMainRecordDataOperation<CVTLocalMessage> {
public:
    CVTDraftCreateDataOperation() : CVTMainRecordDataOperation(CVTError(draft_error::cannot_create_draft)) {}

    std::optional<CVTComposerInfo> composer_info;

    std::shared_ptr<CVTLocalMessage> run(os::Transaction& transaction) override;
};

}  // namespace vantor
