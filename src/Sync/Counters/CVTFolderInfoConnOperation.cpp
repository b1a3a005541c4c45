/*
 * Builds the chains of child operations that bring a folder's Gmail counters up to date. The
 * outermost operation unrolls the folder into a list of shadows, the middle one makes a child for
 * each shadow, and that child reads the counters, writes them and recomputes the unified sums.
 * Values pass between steps through feed, which ties one operation's result to a field of a later
 * one, so the order of the children matters.
 */
#include "CVTFolderInfoConnOperation.h"

#include "Sync/Counters/CVTGetProfileCountersGmailOperation.h"
#include "Sync/Counters/CVTCountersFoldersConnOperation.h"
#include "Sync/Counters/CVTGetFolderGmailOperation.h"
#include "Sync/Folders/CVTFolderUtility.h"
#include "Sync/Unroll/CVTUnrollFolderMultipleUtilityOperation.h"

namespace vantor {

void CVTSingleFolderInfoConnOperation::execute() {
    if (!folder_shadow) throw CVTError(data_error::missing_folder);
    auto account = folder_shadow->account_shadow;
    if (!account || account->account_typex == account_type::all) throw CVTError(data_error::missing_account);
    // Made before the branch because both paths end with it: it adds up stored folders, so it has
    // to run after the update has written the new counters.
    auto sums = make_op<CVTCountersFoldersUpdateAllAccountDataOperation>();
    sums->folders_type = std::vector<folder_type>{folder_shadow->folder_typez};

    if (folder_shadow->gmail_label_id == CVTFolderUtility::all_mail_label_id()) {
        auto profile = make_op<CVTGetProfileCountersGmailOperation>();
        profile->account_shadow = account;
        auto update = make_op<CVTAllMailCountersDataOperation>();
        update->folder_shadow = folder_shadow;
        feed(profile, update, &CVTAllMailCountersDataOperation::profile);
        run_children({profile, update, sums}, ChildrenRules::one_level());
        return;
    }
    auto request = make_op<CVTGetFolderGmailOperation>();
    request->folder_identifier = folder_shadow->gmail_label_id;
    request->account_shadow = account;
    auto update = make_op<CVTCountersFoldersUpdateDataOperation>();
    update->account_shadow = account;
    feed(request, update, &CVTCountersFoldersUpdateDataOperation::labels);
    run_children({request, update, sums}, ChildrenRules::one_level());
}

void CVTMultipleFolderInfoConnOperation::execute() {
    if (!folders_shadow) throw CVTError(data_error::missing_folder);
    std::vector<Ptr> steps;
    // An empty list gives no steps; a list that was never set has already failed above.
    for (const auto& shadow : *folders_shadow) {
        auto single = make_op<CVTSingleFolderInfoConnOperation>();
        single->folder_shadow = shadow;
        steps.push_back(single);
    }
    run_children(steps, ChildrenRules::one_level());
}

void CVTFolderInfoConnOperation::execute() {
    auto unroll = make_op<CVTUnrollFolderMultipleUtilityOperation>();
    unroll->folder = folder;
    auto each = make_op<CVTMultipleFolderInfoConnOperation>();
    feed(unroll, each, &CVTMultipleFolderInfoConnOperation::folders_shadow);
    run_children({unroll, each}, ChildrenRules::one_level());
}

}  // namespace vantor
