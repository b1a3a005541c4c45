#include "DraftsInstall.h"

#include "Actions/Create/CVTActionCreateDataOperation.h"
#include "Actions/Manager/CVTComposeEntryHooks.h"
#include "Drafts/Actions/CVTDraftActionRecord.h"
#include "Drafts/Entry/CVTComposeEntry.h"

namespace vantor::drafts {

void install(Services& services) {
    services.hooks<DraftActionHooks>().create_draft_action = &CVTDraftActionRecord::create_draft_action;
    auto& compose = services.hooks<ComposeEntryHooks>();
    compose.run_compose_action = &CVTComposeEntry::run_compose_action;
    compose.can_edit_draft = &CVTComposeEntry::can_edit_draft;
}

}  // namespace vantor::drafts
