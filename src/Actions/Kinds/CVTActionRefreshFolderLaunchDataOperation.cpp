/*
 * Asks for fresh counters once an action has changed folders. It joins the label ids it was given
 * with the folder the user acted from, finds those folders in the account and queues one request
 * for each. The result says whether anything was asked; having nothing to ask is no error, but a
 * missing account is.
 */
#include "CVTActionRefreshFolderLaunchDataOperation.h"

#include <algorithm>

#include "Actions/Kinds/CVTActionRemovedGenericCompleteDataOperation.h"
#include "Actions/Vocabulary/CVTActionType.h"
#include "Core/Singletons/Log.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Shadows/CVTFolderShadow.h"
#include "Sync/Cycle/CVTAppCycleManager.h"

namespace vantor {

namespace {
// The kind is read from the step that ran just before, which has to be the action's closing step.
// With another step in between the cast yields null, and a read change would be refreshed like the
// others.
bool after_read_change(const CVTBaseOperation& step) {
    auto previous = std::dynamic_pointer_cast<CVTActionGenericCompleteDataOperation>(step.previous_op());
    if (!previous || !previous->action_shadow) return false;
    const auto& kind = previous->action_shadow->act_type;
    return kind == raw_value(cvt_action_type::mark_as_read) || kind == raw_value(cvt_action_type::mark_as_unread);
}
}  // namespace

bool CVTActionRefreshFolderLaunchDataOperation::run(os::Transaction& transaction) {
    auto account = account_shadow ? transaction.fetch_existing<CVTAccount>(account_shadow->account) : nullptr;
    if (!account) throw CVTError(action_error::missing_account);
    std::shared_ptr<CVTFolder> selected;
    if (action_shadow) {
        if (auto action = transaction.fetch_existing<CVTAction>(action_shadow->action)) selected = action->action_current_folder();
    }
    if (after_read_change(*this)) return false;

    auto ids = folder_id;
    if (selected) {
        // With ids {A, B}, acting from A still gives two requests, while acting from C gives
        // three.
        if (auto id = selected->gmailLabelId(); id && std::find(ids.begin(), ids.end(), *id) == ids.end()) ids.push_back(*id);
    }
    if (ids.empty()) {
        vantor::log_warn("CVTActionRefreshFolderLaunchDataOperation no folder id");
        return false;
    }
    auto folders = folders_with_label_ids(ids, *account);
    if (folders.empty()) {
        vantor::log_warn("CVTActionRefreshFolderLaunchDataOperation no folders");
        return false;
    }
    for (const auto& folder : folders) {
        // The request gets a shadow and not the stored folder, since it is not waited for and may
        // outlast this transaction.
        CVTAppCycleManager::shared().refresh_folder_info(std::make_shared<CVTFolderShadow>(*folder));
    }
    return true;
}

}  // namespace vantor
