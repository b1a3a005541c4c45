#pragma once
#include <memory>

#include "Actions/Vocabulary/CVTActionType.h"
#include "Platform/ObjectStore/Context.h"
#include "Store/Shadows/CVTLocalMessageShadow.h"

namespace vantor {

class CVTAction;

// The stored record of a draft action; a send that also archives becomes a group of the send and the archive
// actions of its conversation.
struct CVTDraftActionRecord {
    // The draft action, or the group holding it. Throws draft_error missing_draft when the draft is gone.
    static std::shared_ptr<CVTAction> create_draft_action(const CVTLocalMessageInfo& info, cvt_action_type kind,
                                                          const std::optional<os::ObjectID>& current_folder,
                                                          os::Transaction& transaction);
};

}  // namespace vantor
