/*
 * Gives the refreshes of one folder their turns and lets requests of the same manner share a run.
 * execute prepares the result and the key, then asks FolderTurns::enter for a turn in the shared
 * table; start_list_sync runs the sync plan once the turn comes. However a refresh ends,
 * will_finish calls FolderTurns::leave, which passes the outcome to the riders and starts the next
 * waiting group. Turns change on the table's queue, while starting and finishing refreshes is sent
 * off with dispatch_global.
 */
#include "CVTRefreshSingleFolderShadowOperation.h"

#include <algorithm>
#include <chrono>

#include "Core/Operations/CVTComposite.h"
#include "Core/Singletons/Log.h"
#include "Platform/Foundation/SharedObjects.h"
#include "Platform/Foundation/ThreadPool.h"
#include "Sync/Refresh/CVTListSyncSingleFolderShadowOperation.h"

namespace vantor {

CVTRefreshingFolders& refreshing_folders() {
    return shared_object<CVTRefreshingFolders>([] { return CVTRefreshingFolders::make("refreshing_folders"); });
}

// The turns of the refreshes of one folder, taken and given back on the table's queue only.
class FolderTurns {
public:
    using Refresh = RefreshingFolder::Refresh;
    using Table = CVTRefreshingFolders::Dictionary;

    static void enter(Table& table, const Refresh& refresh) {
        // A refresh cancelled early may have passed through leave already; letting it in now would
        // take a turn that nobody gives back.
        if (refresh->turn_ == CVTRefreshSingleFolderShadowOperation::turn::done) return;  // finished before its turn
        auto manner = refresh->manner();
        auto found = table.find(refresh->cache_key);
        if (found == table.end()) {
            // An entry in the table means the folder is busy, so creating it here is what makes
            // later requests wait or skip.
            start(table[refresh->cache_key], refresh, manner);
            return;
        }
        auto& folder = found->second;
        // A refresh for new mail is not skipped although its manner is newest too: the running one
        // may have listed the folder before that mail came.
        bool same_as_running = manner == folder_refresh_manner::newest && !refresh->refresh_info->new_mail &&
                               folder.running_manner == folder_refresh_manner::newest;
        if (same_as_running) {
            // turn_ stays outside here, so when the skipped refresh finishes, leave does not touch
            // the running one's entry.
            dispatch_global([refresh] { refresh->avoid_refresh(refresh->result_); });
            return;
        }
        refresh->turn_ = CVTRefreshSingleFolderShadowOperation::turn::waiting;
        log_verbose("refresh_waits " + refresh->cache_key);
        // Joining a group keeps that group's place: with older and again waiting, another older
        // joins the first group and runs before the again.
        auto group = std::ranges::find(folder.waiting, manner, &RefreshingFolder::Group::manner);
        if (group != folder.waiting.end()) {
            group->refreshes.push_back(refresh);
        } else {
            folder.waiting.push_back({manner, {refresh}});
        }
    }

    static void leave(Table& table, const Refresh& refresh, const CVTRefreshFolderInfoResultPtr& outcome,
                      const std::optional<CVTError>& error) {
        auto was = std::exchange(refresh->turn_, CVTRefreshSingleFolderShadowOperation::turn::done);
        auto found = table.find(refresh->cache_key);
        if (found == table.end()) return;
        auto& folder = found->second;
        // Riders are still marked waiting, so this also covers a rider that is cancelled while
        // another refresh runs for it.
        if (was == CVTRefreshSingleFolderShadowOperation::turn::waiting) return forget(folder, refresh);
        // A search or a skipped refresh can share the running one's key; this check keeps it from
        // ending a turn that is not its own.
        if (was != CVTRefreshSingleFolderShadowOperation::turn::running || folder.running != refresh.get()) return;

        auto riders = std::exchange(folder.riding, {});
        // If A is cancelled while B and C ride on it, they go to the front, B runs next and C
        // rides on B. If A failed instead, B and C finish with A's error.
        if (refresh->is_cancelled() && !riders.empty()) {
            // Nothing was done for them: they run as the next group instead.
            folder.waiting.push_front({folder.running_manner, std::move(riders)});
        } else {
            for (const auto& rider : riders) finish_rider(rider, outcome, error);
        }
        while (!folder.waiting.empty()) {
            auto group = std::move(folder.waiting.front());
            folder.waiting.pop_front();
            // A refresh can be cancelled before its own leave reaches the queue, so cancelled ones
            // are dropped here, and a group left empty is passed over.
            std::erase_if(group.refreshes, [](const Refresh& r) { return r->is_cancelled(); });
            if (group.refreshes.empty()) continue;
            auto first = group.refreshes.front();
            folder.riding.assign(group.refreshes.begin() + 1, group.refreshes.end());
            start(folder, first, group.manner);
            return;
        }
        // Nobody is waiting, so the folder is free and the next request starts at once.
        table.erase(found);
    }

private:
    static void start(RefreshingFolder& folder, const Refresh& refresh, folder_refresh_manner manner) {
        folder.started = std::chrono::system_clock::now();
        // Kept only to compare identities in leave; the table does not own the running refresh.
        folder.running = refresh.get();
        folder.running_manner = manner;
        refresh->turn_ = CVTRefreshSingleFolderShadowOperation::turn::running;
        dispatch_global([refresh] { refresh->start_list_sync(refresh->result_); });
    }

    static void forget(RefreshingFolder& folder, const Refresh& refresh) {
        std::erase(folder.riding, refresh);
        for (auto& group : folder.waiting) std::erase(group.refreshes, refresh);
        std::erase_if(folder.waiting, [](const RefreshingFolder::Group& g) { return g.refreshes.empty(); });
    }

    // A request that rode on another refresh finishes with that refresh's outcome, under its own parameters.
    static void finish_rider(const Refresh& rider, const CVTRefreshFolderInfoResultPtr& outcome,
                             const std::optional<CVTError>& error) {
        // Set before the rider finishes, so its own will_finish finds it done and leaves the
        // folder's next run alone.
        rider->turn_ = CVTRefreshSingleFolderShadowOperation::turn::done;
        CVTRefreshFolderInfoResultPtr own;
        if (outcome) {
            // A copy, so that putting in the rider's own request does not alter the result of the
            // refresh that ran.
            own = std::make_shared<CVTRefreshFolderInfoResult>(*outcome);
            own->refresh_info = rider->refresh_info;
        }
        dispatch_global([rider, own, error] {
            rider->finish(own ? std::optional(own) : std::nullopt, error);
        });
    }
};

folder_refresh_manner CVTRefreshSingleFolderShadowOperation::manner() const {
    // Resync wins when load_more is set as well.
    if (refresh_info->resync) return folder_refresh_manner::again;
    return refresh_info->load_more ? folder_refresh_manner::older : folder_refresh_manner::newest;
}

void CVTRefreshSingleFolderShadowOperation::execute() {
    if (!refresh_info || !refresh_info->refresh_info_folder) throw CVTError(data_error::missing_refresh_info);
    const auto& folder = *refresh_info->refresh_info_folder;
    result_ = std::make_shared<CVTRefreshFolderInfoResult>(refresh_info->refresh_info_folder, refresh_info);
    cache_key = folder.path + " " + (folder.account_shadow ? folder.account_shadow->mail : std::string());

    if (refresh_info->search_info) return start_list_sync(result_);
    auto self = std::static_pointer_cast<CVTRefreshSingleFolderShadowOperation>(shared_self());
    refreshing_folders().perform([self](CVTRefreshingFolders::Dictionary* table) {
        if (table) return FolderTurns::enter(*table, self);
        // Without a table there are no turns to take, so the refresh simply runs.
        dispatch_global([self] { self->start_list_sync(self->result_); });
    });
}

void CVTRefreshSingleFolderShadowOperation::avoid_refresh(CVTRefreshFolderInfoResultPtr result) {
    log_verbose("avoid_refresh " + cache_key);
    result->skipped = true;
    finish_result(std::move(result));
}

void CVTRefreshSingleFolderShadowOperation::start_list_sync(CVTRefreshFolderInfoResultPtr result) {
    if (is_cancelled()) return;  // its cancel has finished it and given its turn on
    auto plan = make_op<CVTListSyncSingleFolderShadowOperation>();
    plan->refresh_info_result = std::move(result);
    run_steps(*this, ChildrenRules::one_level(false), last_result{}, plan);
}

void CVTRefreshSingleFolderShadowOperation::will_finish(const std::optional<CVTRefreshFolderInfoResultPtr>& outcome,
                                                        const std::optional<CVTError>& error) {
    // Holding self keeps the refresh alive until the table's queue has dealt with its leaving.
    auto self = std::static_pointer_cast<CVTRefreshSingleFolderShadowOperation>(shared_self());
    auto kept = outcome.value_or(nullptr);
    refreshing_folders().perform([self, kept, error](CVTRefreshingFolders::Dictionary* table) {
        if (table) FolderTurns::leave(*table, self, kept, error);
    });
}

}  // namespace vantor
