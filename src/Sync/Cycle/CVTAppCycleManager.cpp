/*
 * Runs the refresh cycle: a start call and a repeating timer ask for the inboxes, and other
 * callers ask for single folders. These requests meet in run_refresh, which tells the listeners,
 * makes the operation, queues it and reports its end. Work on the listeners is moved to the main
 * thread and dropped if the manager has gone by then. The cycle_active flag gates the timer and
 * most requests, so start_cycle has to come first. Folder counters and the clean-up go through
 * queues of their own and do not notify the listeners.
 */
#include "CVTAppCycleManager.h"

#include "Core/Lifecycle/CVTReachability.h"
#include "Core/Network/UrlSessionErrors.h"
#include "Core/Singletons/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Sync/Counters/CVTFolderInfoConnOperation.h"
#include "Sync/Labels/CVTListMultipleFoldersOperation.h"
#include "Sync/Refresh/CVTMultiRefreshFolderOperation.h"
#include "Platform/Foundation/SharedObjects.h"

namespace vantor {

namespace {

// The plus sign is added by hand because to_string writes only the minus: 40 then 43 gives "+3",
// 43 then 40 gives "-3", and no change gives "+0". A missing count is taken as 0.
std::string signed_difference(const std::optional<std::int64_t>& before, const std::optional<std::int64_t>& after) {
    auto difference = after.value_or(0) - before.value_or(0);
    return (difference >= 0 ? "+" : "") + std::to_string(difference);
}

// One line per refreshed folder: what the refresh stored and what the folder now holds.
void log_refresh_results(const CVTAppCycleManager::RefreshOperation& refresh) {
    auto results = refresh.typed_result();
    if (!results) return;
    for (const auto& result : *results) {
        const auto& folder = *result->folder_shadow;
        auto where = folder.path + " " + (folder.account_shadow ? folder.account_shadow->mail : std::string());
        if (result->skipped) {
            log_info("refresh_stored " + where + " skipped: already refreshing");
        } else if (result->threads_after) {
            log_info("refresh_stored " + where + " threads " + signed_difference(result->threads_before, result->threads_after) +
                     " (" + std::to_string(*result->threads_after) + ") messages " +
                     signed_difference(result->messages_before, result->messages_after) + " (" +
                     std::to_string(result->messages_after.value_or(0)) + ")");
        }
    }
}

// Runs the work on the main thread (at once when called there, unless `always_later`) while the manager whose
// token `alive` is lives: a refresh may end after the services that held its manager have gone.
void on_main(std::weak_ptr<bool> alive, std::function<void()> work, bool always_later = false) {
    // The token is tested when the work runs, not when it is posted, since the manager may go in
    // between. The work can therefore capture a plain pointer to the manager.
    auto guarded = [alive = std::move(alive), work = std::move(work)] {
        if (!alive.expired()) work();
    };
    if (always_later) {
        main_queue::async(std::move(guarded));
    } else {
        main_queue::run_or_async(std::move(guarded));
    }
}
}  // namespace

CVTAppCycleManager& CVTAppCycleManager::shared() {
    return shared_object<CVTAppCycleManager>();
}

// Sets the real collaborators. They are plain function fields, so they can be replaced before the
// first refresh without touching the code that calls them.
CVTAppCycleManager::CVTAppCycleManager() {
    is_reachable = [] { return CVTReachability::shared().is_reachable(); };
    host_answered = [](bool answered) { CVTReachability::shared().exchange_finished(answered); };
    make_refresh_operation = [](const CVTMultipleRefreshInfo& request) {
        auto op = std::make_shared<CVTMultiRefreshFolderOperation>();
        op->multiple_refresh_info = request;
        return std::static_pointer_cast<RefreshOperation>(op);
    };
}

CVTRepeater& CVTAppCycleManager::inbox_timer() {
    // Made on first use, so inbox_interval is read at that moment and has to be set before
    // anything asks for the timer.
    if (!inbox_timer_) {
        inbox_timer_ = std::make_unique<CVTRepeater>(inbox_interval, CVTRepeater::HandlerQueue::own, [this] { tick(); });
    }
    return *inbox_timer_;
}

void CVTAppCycleManager::start_cycle() {
    on_main(alive_, [this] {
        // Set before anything else, because a tick or a folder refresh that finds the flag down
        // does nothing. The label list and the first inbox refresh then enter the same queue, and
        // no dependency is declared between them.
        cycle_active = true;
        auto labels = std::make_shared<CVTListMultipleFoldersOperation>();
        labels->complete_block = [](const CVTBaseOperation::Ptr& op) {
            if (auto error = op->error()) log_error("multi sync folder list " + error->text());
        };
        refresh_folder_queue.add_operation(labels);
        run_refresh(CVTMultipleRefreshInfo::inbox_request());
        inbox_timer().start();
    });
}

void CVTAppCycleManager::tick() {
    if (!cycle_active) return;
    if (!is_reachable || !is_reachable()) return;  // skipped, not postponed
    log_info("inbox_sync");
    // The flag is read again because it is atomic and may have changed on another thread while the
    // reachability was being asked.
    if (cycle_active) run_refresh(CVTMultipleRefreshInfo::inbox_request());
}

void CVTAppCycleManager::run_refresh(CVTMultipleRefreshInfo request, Completion completion) {
    on_main(alive_, [this, request = std::move(request), completion = std::move(completion)] {
        // Listeners hear of the start before the operation is made and queued, so the start cannot
        // arrive after the end.
        cycle_multi_delegate.invoke([&](XCycleProtocolEventProtocol& l) { l.refresh_started(request); });
        auto op = make_refresh_operation(request);
        // The operation outlives its own completion block, so the block may read it through a plain pointer.
        op->complete_block = [this, alive = std::weak_ptr<bool>(alive_), completion, request,
                              refresh = op.get()](const CVTBaseOperation::Ptr&) {
            auto error = refresh->error();
            if (error) log_error("refresh_folder_op " + error->text());
            log_refresh_results(*refresh);
            // A cancelled refresh shows either in the operation's own flag or as a cancelled
            // request in the url domain. Both are passed to the listeners as an end without
            // failure, while the log and the completion still get the error itself.
            bool cancelled = refresh->is_cancelled() || (error && error->is_domain(error_domain::url) &&
                                                         error->code() == url_error_cancelled);
            std::optional<CVTError> failure = cancelled ? std::nullopt : error;
            on_main(
                alive,
                [this, request, failure, cancelled] {
                    // A failure such as a refused request still proves that the host answered, so
                    // only the unreachable errors report false. A cancelled refresh proves nothing
                    // either way and reports nothing.
                    if (!cancelled && host_answered) host_answered(!(failure && is_host_unreachable_error(*failure)));
                    cycle_multi_delegate.invoke([&](XCycleProtocolEventProtocol& l) { l.refresh_finished(request, failure); });
                    cycle_multi_delegate.invoke([](XCycleProtocolEventProtocol& l) { l.refresh_ended(); });
                },
                true);
            // Called straight from the completion block, on whatever thread that runs, without
            // waiting for the listeners' turn on the main thread.
            if (completion) completion(error);
        };
        refresh_folder_queue.add_operation(op);
    });
}

void CVTAppCycleManager::refresh_folder(std::shared_ptr<CVTFolderShadow> folder, bool load_more,
                                        std::shared_ptr<const CVTSearchInfo> search, Completion completion) {
    // While the cycle is stopped an ordinary refresh ends at once without error, so a caller
    // cannot tell it from a successful one. Loading more is let through, whatever the state of the
    // cycle.
    if (!cycle_active && !load_more) {
        if (completion) completion(std::nullopt);
        return;
    }
    auto& account_services = hooks();
    // No folder means the one selected in the main window; if nothing is selected either, the
    // request is built with a null folder.
    if (!folder && account_services.selected_folder) folder = account_services.selected_folder();
    run_refresh(CVTMultipleRefreshInfo::one_folder(std::move(folder), std::move(search), load_more),
                std::move(completion));
}

void CVTAppCycleManager::refresh_for_mail(const std::string& mail, Completion completion) {
    on_main(alive_, [this, mail, completion = std::move(completion)] {
        auto& account_services = hooks();
        // Both hooks are tested first because calling an empty std::function throws.
        if (!account_services.account_with_mail || !account_services.inbox_of) return;
        auto account = account_services.account_with_mail(mail);
        if (!account) return;  // unknown address: nothing, not even the completion
        auto inbox = account_services.inbox_of(*account);
        if (!inbox) return;
        // Tested only after the account and inbox are found, so a stopped cycle completes the call
        // for a known address, while an unknown one stays silent.
        if (!cycle_active) {
            if (completion) completion(std::nullopt);
            return;
        }
        auto request = CVTMultipleRefreshInfo::one_folder(std::move(inbox), nullptr, false);
        request.new_mail = true;
        run_refresh(std::move(request), completion);
    });
}

void CVTAppCycleManager::refresh_folder_info(std::shared_ptr<CVTFolderShadow> folder) {
    auto op = std::make_shared<CVTFolderInfoConnOperation>();
    op->folder = std::move(folder);
    // Nobody waits for this result, so an error ends in the log.
    op->complete_block = [](const CVTBaseOperation::Ptr& finished) {
        if (auto error = finished->error()) log_error("folder_info " + error->text());
    };
    info_folder_queue.add_operation(op);
}

void CVTAppCycleManager::clean_on_resign_active(Completion completion) {
    if (!cycle_active) {
        if (completion) completion(std::nullopt);
        return;
    }
    auto& make_clean_messages_operation = hooks().make_clean_messages_operation;
    if (!make_clean_messages_operation) {
        // Never reported as done: nothing was cleaned.
        CVTError missing = CVTError::platform("CVTAppCycleManager", 0, "no clean-up installed");
        log_error("clean_on_resign_active not available: " + missing.text());
        if (completion) completion(missing);
        return;
    }
    // The limit of 100 holds for each query of the clean-up, not for the whole run.
    auto op = make_clean_messages_operation(100);
    op->complete_block = [completion](const CVTBaseOperation::Ptr& finished) {
        if (completion) completion(finished->error());
    };
    clean_messages_queue.add_operation(op);
}

}  // namespace vantor
