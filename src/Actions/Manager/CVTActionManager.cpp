/*
 * Turns user commands into work on queues and keeps that work going across failures and network
 * loss. A command that changes mail first becomes stored records on the local queue, then undo
 * steps, then a run on the remote or the sender queue; undo, redo and retry rounds enter the same
 * path at the run. Results come back in completion blocks, which hold the manager weakly and give
 * up once it is gone. Undo steps and the starting and pausing of the retry timer are handed to the
 * main queue, while atomics and one mutex carry the state that other threads read.
 */
#include "CVTActionManager.h"

#include "Accounts/Manager/CVTAccountManager.h"
#include "Actions/Create/CVTActionCreateDataOperation.h"
#include "Actions/Kinds/CVTActionOperationForKind.h"
#include "Actions/Retry/CVTGetActionToRetryDataOperation.h"
#include "Actions/Retry/CVTResetPendingActionDataOperation.h"
#include "Actions/Run/CVTActionMultipleRunOperation.h"
#include "Actions/Search/CVTSearchOperations.h"
#include "Actions/Utility/CVTActionUtility.h"
#include "CVTActionUndoOperation.h"
#include "CVTComposeEntryHooks.h"
#include "Store/Threads/CVTThreadUtility.h"
#include "Core/Lifecycle/CVTReachability.h"
#include "Core/Singletons/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/SharedObjects.h"

namespace vantor {

// Forwards reachability events to the manager, so that the manager need not itself be a listener.
class CVTActionManager::Listener : public CVTReachabilityProtocol {
public:
    explicit Listener(CVTActionManager& owner) : owner_(owner) {}
    void reachability_changed(bool reachable) override { owner_.reachability_changed(reachable); }

private:
    // A plain reference, since the manager owns its listener: a shared pointer back would keep
    // both alive for good.
    CVTActionManager& owner_;
};

CVTActionManager& CVTActionManager::shared() {
    return shared_object<CVTActionManager>(
        [] { return std::make_shared<CVTActionManager>(CVTReachability::shared()); });
}

// The manager must be owned by a shared_ptr, as shared() does with make_shared. Otherwise
// weak_from_this() is empty, each later lock() gives null, and the queued work returns without
// doing anything.
CVTActionManager::CVTActionManager(CVTReachability& reachability)
    : reachability_(reachability), listener_(std::make_shared<Listener>(*this)) {}

void CVTActionManager::run_action(cvt_action_type type, CVTActionArguments arguments) {
    // Always later, on the main queue, with the folder selected then.
    main_queue::async([this, alive = weak_from_this(), type, arguments = std::move(arguments)]() mutable {
        auto self = alive.lock();
        if (!self) return;  // the manager went (with its services) before this ran
        auto folder = CVTAccountManager::shared()->my_selected_folder;
        // Without a selected folder no record is made; the caller hears of it only through its
        // block, on the main queue.
        if (!folder) {
            if (arguments.block) arguments.block(CVTError(action_error::missing_selected_folder));
            return;
        }
        // The arguments belong to this closure (hence mutable), so their contents are moved into
        // the request rather than copied.
        auto info = std::make_shared<CVTRunActionInfo>(folder);
        info->action_type = type;
        info->threads = std::move(arguments.threads);
        info->messages = std::move(arguments.messages);
        info->addresses = std::move(arguments.addresses);
        info->attachments = std::move(arguments.attachments);
        info->folder_jolly = std::move(arguments.folder_jolly);
        info->compose_message = std::move(arguments.compose_message);
        info->composer_bag = std::move(arguments.composer_bag);
        info->calendar_action = arguments.calendar_action;
        info->draft_info = std::move(arguments.draft_info);
        info->zguid_message = std::move(arguments.zguid_message);
        info->gmail_message_id = std::move(arguments.gmail_message_id);
        info->gmail_message_mail = std::move(arguments.gmail_message_mail);
        info->local_block = std::move(arguments.local_block);
        info->block = std::move(arguments.block);
        info->undoable = arguments.undoable;
        run_action_info(std::move(info));
    });
}

// The entry is taken by value when the command is given, so one installed before the closure runs
// comes too late for this command. The text is a string_view kept until then: pass a literal or
// something else that lives as long. When the entry is empty the command's block is not called.
void CVTActionManager::hand_over(Entry entry, std::shared_ptr<CVTRunActionInfo> info, std::string_view missing) {
    main_queue::async([alive = weak_from_this(), entry = std::move(entry), info = std::move(info), missing] {
        auto self = alive.lock();
        if (!self) return;  // the manager went (with its services) before this ran
        if (entry) return entry(info);
        vantor::log_warn(missing);
    });
}

void CVTActionManager::run_action_info(std::shared_ptr<CVTRunActionInfo> info) {
    if (!info) return;
    // Interface and composer commands leave here and create no record in this class; only the
    // stored route goes on below the switch.
    switch (route_of(info->action_type)) {
        case action_route::interface:
            return hand_over(perform_interface_action, std::move(info),
                             "perform_action not available: no interface dispatcher");
        case action_route::composer:
            return hand_over(Services::current().hooks<ComposeEntryHooks>().run_compose_action, std::move(info),
                             "run_compose_action not available: no composer");
        case action_route::stored: break;
    }
    auto create = std::make_shared<CVTActionCreateDataOperation>();
    create->info = info;
    // A user's command goes before retry queries waiting on the same queue.
    create->set_queue_priority(QueuePriority::very_high);
    // The block keeps the request alive, because its callbacks and its undoable flag are needed
    // after the records are written.
    create->complete_block = [this, alive = weak_from_this(), info](const CVTBaseOperation::Ptr& op) {
        auto self = alive.lock();
        if (!self) return;  // the manager went (with its services) before this ran
        actions_created(op, info);
    };
    action_local_queue.add_operation(create);
}

// Continues a stored command once its creation has ended. A failure or a missing result ends it
// here, with an error to the caller's block. Otherwise the request travels on with the run, whose
// completion calls that block, so the caller is not told of success before the run has ended.
void CVTActionManager::actions_created(const CVTBaseOperation::Ptr& op, const std::shared_ptr<CVTRunActionInfo>& info) {
    if (auto error = op->error()) {
        vantor::log_error("create action error " + error->text());
        // The caller hears of it: a command whose records could not be written did nothing.
        if (info->block) info->block(*error);
        return;
    }
    auto created = std::static_pointer_cast<CVTActionCreateDataOperation>(op)->typed_result();
    if (!created) {
        vantor::log_error("create action missing action_shadows " + describe_result(op->result()));
        if (info->block) info->block(CVTError(action_error::missing_action));
        return;
    }
    std::vector<std::shared_ptr<CVTActionShadow>> to_register;
    // A request that is not undoable loops over an empty list. Otherwise the records are chosen
    // one by one: of three records with undoable flags 1, 0, 0 and redoable flags all 0, only the
    // first gets a step.
    for (const auto& shadow : info->undoable ? *created : std::vector<std::shared_ptr<CVTActionShadow>>{}) {
        if (shadow->action_is_undoable != 0 || shadow->action_is_redoable != 0) to_register.push_back(shadow);
    }
    if (!to_register.empty()) {
        // undoManager is read on the main thread only, so the check for null is made inside the
        // closure and not before it.
        main_queue::run_or_async([this, alive = weak_from_this(), to_register] {
            auto self = alive.lock();
            if (!self || !undoManager) return;
            for (const auto& shadow : to_register) register_undo(shadow, false);
        });
    }
    // Called when the records exist but before their run is queued, so it tells of the local
    // change and not of Gmail's answer. The failure paths above skip it.
    if (info->local_block) info->local_block();
    run_action_shadows(*created, info);
}

// Main thread only, and the caller must have checked that undoManager is set, as it is used here
// without a test. redo_step says what the new step will do when invoked: true files a step that
// calls redo_action, false one that calls undo_action.
void CVTActionManager::register_undo(const std::shared_ptr<CVTActionShadow>& shadow, bool redo_step,
                                     std::optional<std::uint64_t> answering_mark) {
    auto& undo = *undoManager;
    bool allowed = redo_step ? shadow->action_is_redoable == 1 : shadow->action_is_undoable == 1;
    if (!allowed) {
        vantor::log_warn("cannot register undo");
        return;
    }
    // Named after the command the user gave, not after the group that carries it.
    auto name = CVTActionUtility::ui_info(CVTActionUtility::command_type(*shadow))->name;
    std::function<void()> step;
    if (redo_step) {
        step = [this, shadow] { redo_action(shadow); };
    } else {
        step = [this, shadow] { undo_action(shadow); };
    }
    if (answering_mark) {
        // The undo or redo this step answers has finished: it goes on the other stack now.
        undo.register_inverse(redo_step, *answering_mark, name, std::move(step));
    } else {
        // Grouping by event is switched off around an explicit group, so that two records
        // registered in the same event become two undo steps, each with its own name. The previous
        // setting is put back afterwards.
        bool by_event = undo.groups_by_event();
        undo.set_groups_by_event(false);
        undo.begin_undo_grouping();
        undo.register_undo_step(std::move(step));
        undo.set_action_name(name);
        undo.end_undo_grouping();
        undo.set_groups_by_event(by_event);
    }
    // The delegate hears of undo steps only, including those filed again after a redo.
    if (redo_step) return;
    if (auto delegate = undo_delegatex.lock()) delegate->undo_registered(shadow);
}

void CVTActionManager::undo_action(const std::shared_ptr<CVTActionShadow>& shadow) { perform_undo(shadow, true); }

void CVTActionManager::redo_action(const std::shared_ptr<CVTActionShadow>& shadow) { perform_undo(shadow, false); }

// Undo and redo differ only in the flag. An undo that succeeds files a redo step and a redo files
// an undo step, which is why the flag is passed on unchanged as redo_step: undo_action gives undo
// = true, then register_undo with redo_step = true, whose step calls redo_action.
void CVTActionManager::perform_undo(const std::shared_ptr<CVTActionShadow>& shadow, bool undo) {
    // The opposite step is filed only once the new record exists: a failed undo leaves nothing to redo.
    std::optional<std::uint64_t> mark;
    // Taken before the operation is queued, so that it marks the moment of the undo and not that
    // of its completion. Without an undo manager it stays empty: the change still runs, but no
    // opposite step is filed.
    if (undoManager) mark = undoManager->change_mark();
    // A new record, the inverse or the same change again, built ahead of retry queries and run like any other.
    auto build = std::make_shared<CVTActionUndoOperation>();
    build->action = shadow->action;
    build->undo = undo;
    build->set_queue_priority(QueuePriority::very_high);
    build->complete_block = [this, alive = weak_from_this(), shadow, undo, mark](const CVTBaseOperation::Ptr& op) {
        auto self = alive.lock();
        if (!self) return;  // the manager went (with its services) before this ran
        // An error alone does not end the block. Records that came with it are still run below,
        // only without an opposite step.
        auto error = op->error();
        if (error) vantor::log_error("undo_action error " + error->text());
        auto shadows = std::static_pointer_cast<CVTActionUndoOperation>(op)->typed_result();
        if (!shadows) {
            vantor::log_error("undo_action action missing action_shadows " + describe_result(op->result()));
            return;
        }
        if (!error && !shadows->empty() && mark) {
            main_queue::run_or_async([this, alive, shadow, undo, mark] {
                if (alive.lock() && undoManager) register_undo(shadow, undo, mark);
            });
        }
        // No request goes along, so this run has no caller's block to answer and goes to the
        // remote queue.
        run_action_shadows(*shadows);
    };
    action_local_queue.add_operation(build);
}

// Runs records that are already stored, whether new, undone, redone or retried. The request is
// optional and serves only to choose the queue and to find the block to call at the end.
void CVTActionManager::run_action_shadows(std::vector<std::shared_ptr<CVTActionShadow>> shadows,
                                          std::shared_ptr<CVTRunActionInfo> info) {
    if (terminatingx) return;
    // Raised before the run is queued and lowered in its completion, so actingx() counts waiting
    // runs as well as the one under way.
    ++acting_;
    std::vector<std::string> drafts;
    // Drafts are looked for in the flattened list, because a send may sit inside a group. This
    // must come before the records are moved into the run below.
    for (const auto& shadow : CVTActionUtility::flatten(shadows)) {
        if (shadow->act_type == raw_value(cvt_action_type::send_draft) && shadow->draft_shadow) {
            drafts.push_back(shadow->draft_shadow->zguid);
        }
    }
    {
        // Entered before the run is queued, so a draft counts as being sent while it still waits.
        // Only the keys are read, by sending_guidx().
        std::lock_guard lock(sending_mutex_);
        for (const auto& zguid : drafts) sending_[zguid] = "";
    }
    auto run = std::make_shared<CVTActionMultipleRunOperation>();
    run->action_multiple_shadow = std::move(shadows);
    run->complete_block = [this, alive = weak_from_this(), info, drafts](const CVTBaseOperation::Ptr& op) {
        auto self = alive.lock();
        if (!self) return;  // the manager went (with its services) before this ran
        auto error = op->error();
        if (error) vantor::log_error("action error " + error->text());
        // The count, the sending list and runs_ended_ are all updated before the caller's block is
        // called, so a block that asks the manager sees this run as finished.
        --acting_;
        {
            std::lock_guard lock(sending_mutex_);
            for (const auto& zguid : drafts) sending_.erase(zguid);
        }
        // The run may have left a group failed: the resting retry timer ticks again.
        ++runs_ended_;
        // Started only after runs_ended_ has grown. If a retry round is about to pause the timer,
        // either it sees the new count and leaves the timer alone, or its pause comes first and
        // this start follows it on the main queue.
        main_queue::async([this, alive = weak_from_this()] {
            auto self = alive.lock();
            if (self && retry_action_timer_ && !terminatingx && reachability_.is_reachable()) {
                retry_action_timer_->start();
            }
        });
        if (info && info->block) info->block(error);
    };
    // The queue follows the kind of the request, not the records: runs without a request, such as
    // retries, go to the remote queue even when they send a draft.
    bool draft_request = info && is_draft_kind(info->action_type);
    (draft_request ? sender_queue : action_remote_queue).add_operation(run);
}

void CVTActionManager::edit_draft(std::shared_ptr<CVTMessage> message) {
    main_queue::async([this, alive = weak_from_this(), message = std::move(message)] {
        auto self = alive.lock();
        if (!self) return;  // the manager went (with its services) before this ran
        const auto& can_edit = Services::current().hooks<ComposeEntryHooks>().can_edit_draft;
        if (!can_edit) return vantor::log_warn("edit_draft not available: no composer");
        if (!can_edit(message)) return;
        CVTActionArguments arguments;
        arguments.compose_message = message;
        run_action(cvt_action_type::editor, std::move(arguments));
    });
}

void CVTActionManager::toggle_read(bool unread, std::optional<std::vector<std::shared_ptr<CVTThread>>> threads,
                                   CVTRunActionInfo::Completion block) {
    main_queue::run_or_async([this, alive = weak_from_this(), unread, threads = std::move(threads),
                              block = std::move(block)]() mutable {
        auto self = alive.lock();
        if (!self) return;  // the manager went (with its services) before this ran
        auto chosen = threads ? *threads : CVTAccountManager::shared()->my_selected_threads;
        // Compares whether any thread is unread with the wanted state. With one unread thread
        // among three, false goes on and marks them read, while true returns without a command and
        // without calling the block.
        if (CVTThreadUtility::threads_any_unread(chosen) == unread) return;
        CVTActionArguments arguments;
        arguments.threads = chosen;
        arguments.block = std::move(block);
        run_action(unread ? cvt_action_type::mark_as_unread : cvt_action_type::mark_as_read, std::move(arguments));
    });
}

void CVTActionManager::run_search(const CVTSearchInfo& search_info, std::function<void(std::optional<CVTError>)> completion) {
    // A newer text supersedes the search running or waiting.
    search_queue.cancel_all_operations();
    auto search = make_op<CVTSearchOperation>();
    search->search_info = search_info;
    search->error_interrupt_chain = false;
    search->cancel_interrupt_chain = false;
    search->propagate_error_to_parent = false;
    search->complete_block = [completion = std::move(completion)](const CVTBaseOperation::Ptr& op) {
        if (completion) completion(op->error());
    };
    search_queue.add_operation(search);
}

void CVTActionManager::clean_search(std::int64_t search_index, bool wipe_all,
                                    std::function<void(std::optional<std::int64_t>, std::optional<CVTError>)> completion) {
    search_queue.cancel_all_operations();
    // Nothing was marked before the first search: the caller need not wait, the cleaning still runs.
    if (search_index == 0 && !wipe_all && completion) completion(std::nullopt, std::nullopt);
    auto clean = make_op<CVTCleanSearchDataOperation>();
    clean->search_index = search_index;
    clean->wipe_all = wipe_all;
    // The operation outlives its own completion block, so the block reads its typed count through it.
    clean->complete_block = [completion = std::move(completion), cleaning = clean.get()](const CVTBaseOperation::Ptr&) {
        if (completion) completion(cleaning->typed_result(), cleaning->error());
    };
    // A queue apart from the searches, so that the cancelling at the start of the next search does
    // not drop the cleaning.
    search_clean_queue.add_operation(clean);
}

// Returns a copy, in key order, so the caller needs no lock and the list may be out of date once
// it is read.
std::vector<std::string> CVTActionManager::sending_guidx() const {
    std::lock_guard lock(sending_mutex_);
    std::vector<std::string> out;
    for (const auto& [zguid, _] : sending_) out.push_back(zguid);
    return out;
}

// The tick handler holds a plain this, so the ticking is paused before the members go.
CVTActionManager::~CVTActionManager() {
    if (retry_action_timer_) retry_action_timer_->pause();
}

void CVTActionManager::reset_pending_actions_then_start_retries(std::chrono::duration<double> retry_interval) {
    auto reset = std::make_shared<CVTResetPendingActionDataOperation>();
    reset->limit = 100;
    reset->complete_block = [this, alive = weak_from_this(), retry_interval](const CVTBaseOperation::Ptr& op) {
        auto self = alive.lock();
        if (!self) return;  // the manager went (with its services) before this ran
        // A failed reset is only logged: the retry timer is started all the same.
        if (auto error = op->error()) vantor::log_error("reset_pending_actions " + error->text());
        if (auto drafts = std::static_pointer_cast<CVTResetPendingActionDataOperation>(op)->typed_result()) {
            upload_offline_drafts(*drafts);
        }
        // The timer and the reachability events meet on the main thread only.
        main_queue::async([this, alive = weak_from_this(), retry_interval] {
            if (alive.lock()) start_retry_timer(retry_interval);
        });
    };
    action_local_queue.add_operation(reset);
}

// May be called again with another interval: the old timer is paused and replaced.
void CVTActionManager::start_retry_timer(std::chrono::duration<double> interval) {
    // Listening begins before the network state is read below, so a change just after that reading
    // still arrives as an event.
    reachability_.add_listener(listener_);
    if (retry_action_timer_) retry_action_timer_->pause();
    // Ticks come on the timer's own queue, so retry_round() must not touch the timer directly and
    // posts its pause to the main queue.
    retry_action_timer_ = std::make_unique<CVTRepeater>(interval, CVTRepeater::HandlerQueue::own, [this] { retry_round(); });
    // When reachable, the first round runs at once instead of one interval later. When not, the
    // timer exists but rests until reachability_changed(true).
    if (reachability_.is_reachable()) {
        retry_round();
        retry_action_timer_->start();
    }
}

// Not a lasting stop: the end of a run or the return of the network starts the timer again.
void CVTActionManager::pause_retry_timer() {
    if (retry_action_timer_) retry_action_timer_->pause();
}

bool CVTActionManager::retry_timer_running() const { return retry_action_timer_ && retry_action_timer_->is_running(); }

void CVTActionManager::reachability_changed(bool reachable) {
    // Before start_retry_timer() there is no timer, and events are ignored.
    if (terminatingx || !retry_action_timer_) return;
    if (reachable) {
        retry_round();
        retry_action_timer_->start();
    } else {
        retry_action_timer_->pause();
    }
}

void CVTActionManager::retry_round() {
    if (terminatingx || !reachability_.is_reachable()) return;
    ++rounds_;
    // Read before the pick is queued. If it is 4 here and a run ends while the pick waits, the
    // count becomes 5 and an empty result no longer pauses the timer, since that run may have left
    // something to retry.
    const std::uint64_t runs_seen = runs_ended_.load();
    auto pick = std::make_shared<CVTGetActionToRetryDataOperation>();
    pick->limit = 100;
    pick->complete_block = [this, alive = weak_from_this(), runs_seen](const CVTBaseOperation::Ptr& op) {
        auto self = alive.lock();
        if (!self) return;  // the manager went (with its services) before this ran
        // The timer is left as it is after an error, so a later tick can try again.
        if (auto error = op->error()) {
            vantor::log_error("retry_actions_round error " + error->text());
            return;
        }
        auto shadows = std::static_pointer_cast<CVTGetActionToRetryDataOperation>(op)->typed_result();
        if (!shadows) {
            vantor::log_error("retry_actions_round action missing action_shadows " + describe_result(op->result()));
            return;
        }
        if (!shadows->empty()) return run_action_shadows(*shadows);
        // Nothing left to retry; a run that ended after this round began may have failed, so it keeps the ticks.
        main_queue::async([this, alive = weak_from_this(), runs_seen] {
            auto self = alive.lock();
            // Compared on the main queue at the last moment, to include runs that ended after the
            // pick itself.
            if (self && retry_action_timer_ && runs_ended_.load() == runs_seen) retry_action_timer_->pause();
        });
    };
    action_local_queue.add_operation(pick);
}

// Goes straight to run_action_info(), since run_action() would refuse with missing_selected_folder
// when no folder is selected. Each draft gets a request of its own, so one that fails does not
// hold back the others.
void CVTActionManager::upload_offline_drafts(const std::vector<std::shared_ptr<CVTLocalMessageInfo>>& drafts) {
    // An upload needs no folder: at start-up none may be selected yet, and the drafts would wait for the next
    // start.
    for (const auto& draft : drafts) {
        auto info = std::make_shared<CVTRunActionInfo>(nullptr);
        info->action_type = cvt_action_type::update_draft;
        info->draft_info = draft;
        run_action_info(std::move(info));
    }
}

}  // namespace vantor
