/*
 * Connects the drafts to the rest of the application by filling hook slots with functions of the
 * draft classes, so that the callers of those hooks need not know these classes. Install has to
 * run before an action creates a draft record, opens a composer or asks for a draft operation.
 */
#include "DraftsInstall.h"

#include "Actions/Create/CVTActionCreateDataOperation.h"
#include "Actions/Kinds/CVTActionOperationForKind.h"
#include "Actions/Manager/CVTComposeEntryHooks.h"
#include "Core/Singletons/CVTLogger.h"
#include "Drafts/Actions/CVTDraftActionRecord.h"
#include "Drafts/Entry/CVTComposeEntry.h"
#include "Drafts/Operations/CVTActionDraftCRUDOperation.h"
#include "Drafts/Operations/CVTActionSendDraftOperation.h"

namespace vantor::drafts {

void install(Services& services) {
    services.hooks<DraftActionHooks>().create_draft_action = &CVTDraftActionRecord::create_draft_action;
    auto& compose = services.hooks<ComposeEntryHooks>();
    compose.run_compose_action = &CVTComposeEntry::run_compose_action;
    compose.can_edit_draft = &CVTComposeEntry::can_edit_draft;
    // The application menu's "Send Logs" is enabled from here on.
    CVTLogger::shared().set_send_logs_handler(&CVTComposeEntry::send_logs);
    // Maps an action kind to the operation that carries it out: the kinds that find, read or
    // change a draft share one class, sending has its own, and a kind that is not a draft's gives
    // null.
    services.hooks<DraftOperationHooks>().draft_operation =
        [](cvt_action_type kind) -> std::shared_ptr<CVTActionGenericOperation> {
        using enum cvt_action_type;
        switch (kind) {
            // create_draft has no request of its own: its run fails with no_query.
            case find_draft: case get_draft: case create_draft: case update_draft: case delete_draft:
                return make_op<CVTActionDraftCRUDOperation>();
            case send_draft: return make_op<CVTActionSendDraftOperation>();
            default: return nullptr;
        }
    };
}

}  // namespace vantor::drafts
