#pragma once
#include <memory>

#include "Core/Operations/CVTDataOperation.h"
#include "Drafts/Model/CVTComposerProxyMessage.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Shadows/CVTLocalMessageShadow.h"

namespace vantor {

// Writes the composer's message into its draft. The result is the transaction's draft: read only its identity
// after the step. Throws draft_error missing_composer_message and missing_draft; the save's errors pass.
class CVTComposerMessageDraftUpdateDataOperation : public CVTDataOperation<std::shared_ptr<CVTLocalMessage>> {
public:
    std::shared_ptr<CVTLocalMessageInfo> draft_info;
    std::shared_ptr<CVTComposerProxyMessage> composer_message;  // a copy; the live model stays on the main thread

    std::shared_ptr<CVTLocalMessage> run(os::Transaction& transaction) override;
};

}  // namespace vantor
