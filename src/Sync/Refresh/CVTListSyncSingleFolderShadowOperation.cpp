/*
 * Plans and runs the steps that bring one folder's list up to date, and gathers their results into
 * the shared refresh_info_result. execute first reads the outcome of an earlier history listing,
 * which can end the refresh early or turn it into a resync, then runs what plan_steps built.
 * plan_steps keeps typed pointers to the two count steps and the list step, and
 * list_sync_completion reads the results through them. Unless older mail is being loaded, the
 * folder's Gmail counters are saved first and put back at the end if the list step did not
 * succeed.
 */
#include "CVTListSyncSingleFolderShadowOperation.h"

#include <algorithm>
#include <array>
#include <sstream>

#include "Core/Operations/CVTComposite.h"
#include "Core/Operations/CVTDataOperation.h"
#include "Core/Singletons/Log.h"
#include "Store/Model/CVTFolder.h"
#include "Sync/Counters/CVTCountersFoldersConnOperation.h"
#include "Sync/Counters/CVTFolderInfoConnOperation.h"
#include "Sync/Refresh/FolderPlanDataOperations.h"

namespace vantor {

namespace {

using FolderCounts = std::pair<std::int64_t, std::int64_t>;

class FolderCountsDataOperation : public CVTDataOperation<FolderCounts> {
public:
    os::ObjectID folder;
    FolderCounts run(os::Transaction& transaction) override { return folder_thread_message_counts(folder, transaction); }
};

// Gmail's four counters of the folder: messages, unread messages, threads, unread threads.
using GmailCounters = std::array<std::int64_t, 4>;

// The folder's counters before the refresh reads new ones from Gmail.
class GmailCountersDataOperation : public CVTDataOperation<GmailCounters> {
public:
    os::ObjectID folder;
    GmailCounters run(os::Transaction& transaction) override {
        auto record = transaction.fetch_existing<CVTFolder>(folder);
        if (!record) throw CVTError(data_error::missing_folder);
        // The order matters: the restoring step writes these back by position, 0 to 3.
        return {record->gmailMessagesTotal(), record->gmailMessagesUnread(), record->gmailThreadsTotal(),
                record->gmailThreadsUnread()};
    }
};

// Runs whatever became of the steps before it: when the list did not come through, the folder gets back the
// counters it had, and the unified sums follow, so the folder never counts mail its list has not got.
class RestoreGmailCountersDataOperation : public CVTCountersFoldersUpdateAllAccountDataOperation {
public:
    os::ObjectID folder;
    std::shared_ptr<GmailCountersDataOperation> before;
    CVTBaseOperation::Ptr list;
    bool run(os::Transaction& transaction) override {
        // Only a list step that finished without error or cancel keeps the new counters. A step
        // that never started is not finished, so it counts as failed too. With 120 messages saved
        // and 125 read from Gmail, a failed list puts the 120 back.
        if (list && list->is_finished() && !list->error() && !list->is_cancelled()) return false;
        auto counters = before ? before->typed_result() : std::nullopt;
        auto record = transaction.fetch_existing<CVTFolder>(folder);
        if (!counters || !record) return false;
        record->set_gmailMessagesTotal((*counters)[0]);
        record->set_gmailMessagesUnread((*counters)[1]);
        record->set_gmailThreadsTotal((*counters)[2]);
        record->set_gmailThreadsUnread((*counters)[3]);
        // Comes after the setters and in the same transaction, so the base class works on the
        // restored counters.
        return CVTCountersFoldersUpdateAllAccountDataOperation::run(transaction);
    }
};

std::shared_ptr<FolderCountsDataOperation> counts_step(const CVTFolderShadow& folder) {
    auto step = make_op<FolderCountsDataOperation>();
    step->folder = folder.folder;
    return step;
}

}  // namespace

// Needs the pointers that execute checks, and history_expired_ already set. A plain refresh gives
// seven steps: save counters, read counters, dates, count, list, count, restore. A resync adds the
// clearing after the counters; a plain load more keeps only dates, count, list, count.
std::vector<CVTBaseOperation::Ptr> CVTListSyncSingleFolderShadowOperation::plan_steps() {
    const auto& info = *refresh_info_result->refresh_info;
    auto folder = info.refresh_info_folder;
    std::vector<CVTBaseOperation::Ptr> steps;
    // Leftovers from an earlier call would break the completion, which expects exactly two count
    // steps.
    count_steps_.clear();
    auto add_counts = [&] {
        count_steps_.push_back(counts_step(*folder));
        steps.push_back(count_steps_.back());
    };
    std::shared_ptr<GmailCountersDataOperation> counters_before;
    if (!info.load_more) {
        // Must stand before the step that reads Gmail's counters, or the new values would be saved
        // as the old ones.
        counters_before = make_op<GmailCountersDataOperation>();
        counters_before->folder = folder->folder;
        steps.push_back(counters_before);
        auto counters = make_op<CVTSingleFolderInfoConnOperation>();
        counters->folder_shadow = folder;
        steps.push_back(counters);
    }
    bool resync = info.resync || history_expired_;
    std::shared_ptr<CVTResyncFolderDataOperation> clear;
    if (resync) {
        clear = make_op<CVTResyncFolderDataOperation>();
        clear->folder_shadow = folder;
        steps.push_back(clear);
    }
    // Follows the counters and the clearing because it tests the folder's Gmail message total and
    // reads its thread-sort rows, which those steps can change.
    auto dates = make_op<CVTListMaxMinMessageDateFolderDataOperation>();
    dates->folder_shadow = folder;
    steps.push_back(dates);
    // In a resync this first count is taken after the clearing, so the "before" numbers are those
    // of the emptied folder.
    add_counts();
    if (info.search_info) {
        auto search = make_op<CVTListThreadsMessagesRollerOperation>();
        search->max_results = 200;
        search->max_gmail_fetch_results = 20;
        search->folder_shadow = folder;
        search->olderThanDate = info.older_than_date;
        search->search_info = info.search_info;
        search->label_id = folder->gmail_label_id;
        search->load_more = info.load_more;
        list_step_ = search;
        steps.push_back(search);
    } else {
        auto list = make_op<CVTListSyncThreadOperation>();
        list->folder_shadow = folder;
        list->load_more = info.load_more;
        // Takes the combined flag, so an expired history is listed as a resync even when the
        // request did not ask for one.
        list->resync = resync;
        // The number of threads shown is known only once the clearing has run, so it is fed
        // between the steps and not assigned here.
        if (clear) feed(clear, list, &CVTListSyncThreadOperation::shown_before_resync);
        list_step_ = list;
        steps.push_back(list);
    }
    add_counts();
    if (counters_before) {
        auto restore = make_op<RestoreGmailCountersDataOperation>();
        restore->folder = folder->folder;
        restore->folders_type = std::vector<folder_type>{folder->folder_typez};
        restore->before = counters_before;
        restore->list = list_step_;
        // Without this, a failed step would stop the restore along with the rest, in the very case
        // it exists for.
        make_independent(*restore);
        steps.push_back(restore);
    }
    return steps;
}

void CVTListSyncSingleFolderShadowOperation::execute() {
    if (!refresh_info_result || !refresh_info_result->refresh_info || !refresh_info_result->refresh_info->refresh_info_folder)
        throw CVTError(data_error::missing_refresh_info);
    if (checked_history) {
        if (const auto& before = history_listing) {
            // An error other than history_404 is only logged, and the plan goes on as an ordinary
            // refresh.
            if (auto error = before->error()) {
                vantor::log_error("list sync hist error " + error->text());
                // The listing cleared the folder's history id, so this resync is not followed by another 404.
                history_expired_ = *error == CVTError(gmail_error::history_404);
                if (history_expired_) log_warn("list sync hist resync " + refresh_info_result->folder_shadow->path);
            } else if (auto ids = before->typed_result()) {
                // A listing that succeeded with no ids means nothing changed: the operation
                // finishes with a null result and no step runs.
                if (ids->empty()) return finish_result(CVTRefreshFolderInfoResultPtr());
                // The ids need not be sorted: 1040, 1057, 1049 give 1057.
                refresh_info_result->max_history = *std::max_element(ids->begin(), ids->end());
            }
        }
    }
    auto started = std::chrono::steady_clock::now();
    // The steps are held typed by this operation, which gathers their results itself.
    run_steps(*this, ChildrenRules::one_level(), [this, started] { return list_sync_completion(started); },
              plan_steps());
}

std::optional<CVTRefreshFolderInfoResultPtr> CVTListSyncSingleFolderShadowOperation::list_sync_completion(
    std::chrono::steady_clock::time_point started) {
    auto& result = *refresh_info_result;
    auto counts = typed_results(count_steps_);
    result.messages = list_step_ ? list_step_->typed_result() : std::nullopt;
    // With fewer than two results the before and after fields stay as they were, since a single
    // count could not be told apart.
    if (counts.size() == 2) {
        // Each pair is threads, then messages: {50, 120} and {58, 131} mean 50 threads grew to 58
        // and 120 messages to 131.
        std::tie(result.threads_before, result.messages_before) = counts[0];
        std::tie(result.threads_after, result.messages_after) = counts[1];
    }
    std::ostringstream elapsed;
    elapsed << std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    log_verbose("CVTListSyncSingleFolderShadowOperation " + result.folder_shadow->path + " " + elapsed.str());
    return refresh_info_result;
}

}  // namespace vantor
