#include "CVTMultiRefreshFolderOperation.h"

#include "Accounts/Manager/CVTAccountManager.h"
#include "Core/Operations/CVTComposite.h"
#include "Core/Singletons/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Sync/Refresh/CVTRefreshSingleFolderShadowOperation.h"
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
    run_steps(*this, ChildrenRules::one_level(true, true), last_result{}, unroll, folders);
}

namespace {

// The account of a refresh Google refused for its sign-in is shown as needing one until it signs in again.
void mark_needs_sign_in(const CVTRefreshSingleFolderShadowOperation& refresh) {
    auto folder = refresh.refresh_info ? refresh.refresh_info->refresh_info_folder : nullptr;
    auto account = folder ? folder->account_shadow : nullptr;
    if (!account) return;
    main_queue::run_or_async([mail = account->mail] { CVTAccountManager::shared()->set_needs_sign_in(mail, true); });
}

}  // namespace

void CVTRefreshMultipleFolderShadowOperation::execute() {
    if (!folders) throw CVTError(data_error::missing_folders);

    std::vector<std::shared_ptr<CVTRefreshSingleFolderShadowOperation>> refreshes;
    for (const auto& shadow : *folders) {
        auto refresh = make_op<CVTRefreshSingleFolderShadowOperation>();
        refresh->refresh_info = std::make_shared<CVTRefreshInfo>(shadow, load_more, resync, search_info);
        refresh->refresh_info->new_mail = new_mail;
        refreshes.push_back(refresh);
    }
    // Every folder is refreshed whatever became of the others; the first failure is reported beside the
    // results of the folders that were refreshed.
    auto gather = [refreshes]() -> std::optional<CVTRefreshFolderInfoResults> {
        CVTRefreshFolderInfoResults results;
        for (const auto& refresh : refreshes) {
            if (auto value = refresh->typed_result(); value && *value) results.push_back(*value);
            if (auto error = refresh->error()) {
                vantor::log_error("refresh_folder_error " + refresh->cache_key + " " + error->text());
                if (error->is(login_error::sign_in_expired)) mark_needs_sign_in(*refresh);
            }
        }
        return results;
    };
    run_steps(*this, ChildrenRules::one_level(false, true), std::move(gather), {refreshes.begin(), refreshes.end()});
}

}  // namespace vantor
