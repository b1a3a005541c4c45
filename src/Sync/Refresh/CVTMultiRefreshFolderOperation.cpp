#include "CVTMultiRefreshFolderOperation.h"

#include "Core/Singletons/Log.h"
#include "Sync/Refresh/CVTRefreshSingleFolderShadowOperation.h"
#include "Sync/Support/SyncSteps.h"
#include "Sync/Unroll/CVTUnrollFolderMultipleUtilityOperation.h"

namespace vantor {

void CVTMultiRefreshFolderOperation::execute() {
    if (!multiple_refresh_info) throw CVTError(data_error::missing_multiple_refresh_info);
    const auto& request = *multiple_refresh_info;
    auto unroll = make_op<CVTUnrollFolderMultipleUtilityOperation>();
    unroll->folder_typez = request.folder_type;
    unroll->folder_type_account = request.folder_type_account;
    unroll->folder = request.folder_type ? nullptr : request.folder;
    auto folders = make_op<CVTRefreshMultipleFolderShadowOperation>();
    folders->search_info = request.search_info;
    folders->load_more = request.load_more;
    folders->resync = request.resync;
    folders->new_mail = request.new_mail;
    feed(unroll, folders, &CVTRefreshMultipleFolderShadowOperation::folders);

    // The folders' step reports its results together with its error, so the last step is read as it is.
    std::weak_ptr<CVTMultiRefreshFolderOperation> weak =
        std::static_pointer_cast<CVTMultiRefreshFolderOperation>(shared_self());
    for (auto& step : std::vector<CVTBaseOperation::Ptr>{unroll, folders}) step->propagate_error_to_parent = false;
    add_children({unroll, folders});
    sub_queue().set_max_concurrent(1);
    chain(sub_queue(), {unroll, folders}, [weak, unroll, folders](const std::vector<CVTBaseOperation::Ptr>&) {
        auto owner = weak.lock();
        if (!owner || owner->is_finished()) return;
        if (auto error = unroll->error()) return owner->finish(std::nullopt, *error);
        if (owner->is_cancelled()) return owner->finish(std::nullopt, std::nullopt);
        owner->finish(folders->typed_result(), folders->error());
    });
}

void CVTRefreshMultipleFolderShadowOperation::execute() {
    if (!folders) throw CVTError(data_error::missing_folders);

    std::vector<std::shared_ptr<CVTRefreshSingleFolderShadowOperation>> refreshes;
    for (const auto& shadow : *folders) {
        auto refresh = make_op<CVTRefreshSingleFolderShadowOperation>();
        refresh->refresh_info = std::make_shared<CVTRefreshInfo>(shadow, load_more, resync, search_info);
        refresh->refresh_info->new_mail = new_mail;
        refresh->propagate_error_to_parent = false;
        refresh->error_interrupt_chain = false;
        refresh->cancel_interrupt_chain = false;
        refreshes.push_back(refresh);
    }
    std::weak_ptr<CVTRefreshMultipleFolderShadowOperation> weak =
        std::static_pointer_cast<CVTRefreshMultipleFolderShadowOperation>(shared_self());
    std::vector<CVTBaseOperation::Ptr> steps(refreshes.begin(), refreshes.end());
    add_children(steps);
    sub_queue().set_max_concurrent(1);
    chain(sub_queue(), steps, [weak, refreshes](const std::vector<CVTBaseOperation::Ptr>&) {
        auto owner = weak.lock();
        if (!owner || owner->is_finished()) return;
        CVTRefreshFolderInfoResults results;
        std::optional<CVTError> first_error;
        for (const auto& refresh : refreshes) {
            if (auto value = refresh->typed_result(); value && *value) results.push_back(*value);
            if (auto error = refresh->error()) {
                vantor::log_error("refresh_folder_error " + refresh->cache_key + " " + error->text());
                if (!first_error) first_error = *error;
            }
        }
        owner->finish(std::move(results), first_error);
    });
}

}  // namespace vantor
