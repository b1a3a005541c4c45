#include "DraftsInstall.h"

#include "Actions/Create/CVTActionCreateDataOperation.h"
#include "Drafts/Actions/CVTDraftActionRecord.h"

namespace vantor::drafts {

void install(Services& services) {
    services.hooks<DraftActionHooks>().create_draft_action = &CVTDraftActionRecord::create_draft_action;
}

}  // namespace vantor::drafts
