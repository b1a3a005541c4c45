#include "CVTRefreshSingleFolderShadowOperation.h"

#include <chrono>

#include "Core/Singletons/Log.h"
#include "Platform/Foundation/ThreadPool.h"
#include "Sync/Refresh/CVTListSyncSingleFolderShadowOperation.h"
#include "Sync/Support/SyncSteps.h"

namespace vantor {

CVTRefreshingFolders& refreshing_folders() {
    // Never released: refreshes may still finish while the process ends.
    static auto* table = new std::shared_ptr<CVTRefreshingFolders>(CVTRefreshingFolders::make("refreshing_folders"));
    return **table;
}

void CVTRefreshSingleFolderShadowOperation::execute() {
    if (!refresh_info || !refresh_info->refresh_info_folder) throw CVTError(data_error::missing_refresh_info);
    const auto& folder = *refresh_info->refresh_info_folder;
    auto result = std::make_shared<CVTRefreshFolderInfoResult>(refresh_info->refresh_info_folder, refresh_info);
    cache_key = folder.path + " " + (folder.account_shadow ? folder.account_shadow->mail : std::string());

    auto self = std::static_pointer_cast<CVTRefreshSingleFolderShadowOperation>(shared_self());
    if (refresh_info->search_info) return start_list_sync(result);
    refreshing_folders().perform([self, result](CVTRefreshingFolders::Dictionary* table) {
        bool running = !table || table->contains(self->cache_key);
        if (!running) {
            (*table)[self->cache_key] = std::chrono::system_clock::now();
            self->holds_key_ = true;
        }
        dispatch_global([self, result, running] {
            running ? self->avoid_refresh(result) : self->start_list_sync(result);
        });
    });
}

void CVTRefreshSingleFolderShadowOperation::avoid_refresh(CVTRefreshFolderInfoResultPtr result) {
    log_verbose("avoid_refresh " + cache_key);
    result->skipped = true;
    finish_result(std::move(result));
}

void CVTRefreshSingleFolderShadowOperation::start_list_sync(CVTRefreshFolderInfoResultPtr result) {
    auto plan = make_op<CVTListSyncSingleFolderShadowOperation>();
    plan->refresh_info_result = std::move(result);
    run_sync_steps(*this, {plan}, result_of_step<CVTListSyncSingleFolderShadowOperation>(), {.stop_on_failure = false});
}

void CVTRefreshSingleFolderShadowOperation::finish_with(std::optional<std::any> result, std::optional<CVTError> error,
                                                        bool finished) {
    if (holds_key_.exchange(false)) {
        refreshing_folders().perform([key = cache_key](CVTRefreshingFolders::Dictionary* table) {
            if (table) table->erase(key);
        });
    }
    CVTOperation::finish_with(std::move(result), std::move(error), finished);
}

}  // namespace vantor
