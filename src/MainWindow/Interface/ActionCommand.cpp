/*
 * Links the window's commands to the action manager and reads the current selection afresh from
 * the store.
 */
#include "ActionCommand.h"

#include "Accounts/Manager/CVTAccountManager.h"
#include "Actions/Manager/CVTActionManager.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Store/Model/CVTThread.h"

namespace vantor {

ActionCommand action_manager_command() {
    return [](cvt_action_type type, std::optional<std::vector<std::shared_ptr<CVTThread>>> threads) {
        CVTActionArguments arguments;
        arguments.threads = std::move(threads);
        CVTActionManager::shared().run_action(type, std::move(arguments));
    };
}

std::vector<std::shared_ptr<CVTThread>> current_selected_threads() {
    const auto& selected = CVTAccountManager::shared()->my_selected_threads;
    auto store = os::ObjectStore::default_store();
    // Without a store there is nothing to refresh from, so the held copies are returned as they
    // are.
    if (!store) return selected;
    std::vector<std::shared_ptr<CVTThread>> out;
    out.reserve(selected.size());
    for (const auto& thread : selected) {
        // Skipping leaves no gaps: the result keeps the selection's order but can be shorter, so
        // three selected threads with one deleted give two.
        if (!thread) continue;
        if (auto now = store->main_context().fetch_existing<CVTThread>(thread->object_id())) out.push_back(std::move(now));
    }
    return out;
}

}  // namespace vantor
