#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Actions/Vocabulary/CVTRunActionInfo.h"
#include "Content/Parsing/CVTSearchInfo.h"
#include "Core/Lifecycle/CVTRepeater.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/UndoManager.h"
#include "Store/Shadows/CVTActionShadow.h"

namespace vantor {

class CVTReachability;
class CVTBaseOperation;

// Told about every undo step registered.
class CVTActionManagerUndoProtocol {
public:
    virtual ~CVTActionManagerUndoProtocol() = default;
    virtual void undo_registered(const std::shared_ptr<CVTActionShadow>& shadow) = 0;
};

// The optional arguments of a command, filling the request's fields of the same names.
struct CVTActionArguments {
    std::optional<std::vector<std::shared_ptr<CVTThread>>> threads;
    std::optional<std::vector<std::shared_ptr<CVTMessage>>> messages;
    std::optional<std::vector<std::shared_ptr<CVTAddress>>> addresses;
    std::optional<std::vector<std::shared_ptr<CVTAttachment>>> attachments;
    std::shared_ptr<CVTFolder> folder_jolly;
    std::shared_ptr<CVTMessage> compose_message;
    std::shared_ptr<const CVTComposerInfoBag> composer_bag;
    vantor::calendar_action calendar_action = vantor::calendar_action::accept;
    std::shared_ptr<CVTLocalMessageInfo> draft_info;
    std::optional<std::string> zguid_message;
    std::optional<std::string> gmail_message_id;
    std::optional<std::string> gmail_message_mail;
    std::function<void()> local_block;
    CVTRunActionInfo::Completion block;
    bool undoable = true;
};

// The entry point of user commands: interface commands go to the interface dispatcher, compose commands to
// the composer, and changes to mail become stored records, registered for undo and run against Gmail on the
// remote queue. It owns the action queues and counts the runs in flight for the quit sequence.
class CVTActionManager : public std::enable_shared_from_this<CVTActionManager> {
public:
    static CVTActionManager& shared();
    // A manager of its own, watching the given reachability service (tests); the shared one watches the
    // shared service.
    explicit CVTActionManager(CVTReachability& reachability);
    ~CVTActionManager();
    CVTActionManager(const CVTActionManager&) = delete;
    CVTActionManager& operator=(const CVTActionManager&) = delete;

    // The main window's undo manager, handed over once the interface is loaded; read on the main thread.
    std::shared_ptr<UndoManager> undoManager;
    OperationQueue action_remote_queue{"action_remote_queue", 1};
    OperationQueue action_local_queue{"action_local_queue", 1};
    OperationQueue search_queue{"search_queue", 1};
    OperationQueue search_clean_queue{"search_clean_queue", 1};
    OperationQueue sender_queue{"sender_queue", 1};
    std::atomic<bool> terminatingx{false};
    std::weak_ptr<CVTActionManagerUndoProtocol> undo_delegatex;

    // Where a command of an interface kind goes (the interface dispatcher installs it); until then such a
    // command is logged as not available. Composer kinds go to the compose entry of the services.
    using Entry = std::function<void(std::shared_ptr<CVTRunActionInfo>)>;
    Entry perform_interface_action;

    // --- commands (any thread) ---
    // Continues on the main queue with the folder selected at that moment.
    void run_action(cvt_action_type type, CVTActionArguments arguments = {});
    void run_action_info(std::shared_ptr<CVTRunActionInfo> info);
    void run_action_shadows(std::vector<std::shared_ptr<CVTActionShadow>> shadows,
                            std::shared_ptr<CVTRunActionInfo> info = nullptr);
    // Marks the threads (default: the selected ones) read or unread when they are not already so.
    // Opens a draft of the message list in a composer, later on the main queue, unless it is being sent or
    // already open (the compose entry asks).
    void edit_draft(std::shared_ptr<CVTMessage> message);
    void toggle_read(bool unread, std::optional<std::vector<std::shared_ptr<CVTThread>>> threads = std::nullopt,
                     CVTRunActionInfo::Completion block = {});

    // --- search (any thread) ---
    // Cancels the search running or waiting and queues this one: its text is saved and its folder refreshed
    // with it. The completion hears the search's error, on the search queue.
    void run_search(const CVTSearchInfo& search_info, std::function<void(std::optional<CVTError>)> completion);
    // Cancels the search running and queues the cleaning of that search's marks and threads (of every search
    // with wipe_all); with index 0 and nothing to wipe the completion first hears at once, without a count.
    void clean_search(std::int64_t search_index, bool wipe_all,
                      std::function<void(std::optional<std::int64_t>, std::optional<CVTError>)> completion);

    // --- undo and redo (main thread) ---
    void undo_action(const std::shared_ptr<CVTActionShadow>& shadow);
    void redo_action(const std::shared_ptr<CVTActionShadow>& shadow);

    // --- state the quit sequence reads ---
    int actingx() const { return acting_.load(); }
    std::vector<std::string> sending_guidx() const;

    // --- launch: reset and retry ---
    void reset_pending_actions_then_start_retries(std::chrono::duration<double> retry_interval);
    void start_retry_timer(std::chrono::duration<double> interval);
    void pause_retry_timer();
    bool retry_timer_running() const;
    bool has_retry_timer() const { return retry_action_timer_ != nullptr; }
    void reachability_changed(bool reachable);
    // The timer's observer: while the network is reachable, picks the failed groups with rounds left and
    // runs them again. A round that finds none rests the timer until a run ends: only a run leaves a group
    // failed, and an idle client is not woken every 30 seconds for nothing. Any thread.
    void retry_round();
    int retry_rounds_run() const { return rounds_.load(); }

private:
    class Listener;
    // Hands an interface or compose command to the entry its subsystem installed, later on the main queue;
    // without one the command is logged as not available.
    void hand_over(Entry entry, std::shared_ptr<CVTRunActionInfo> info, std::string_view missing);
        void actions_created(const std::shared_ptr<CVTBaseOperation>& op, const std::shared_ptr<CVTRunActionInfo>& info);
    // A step for the action; with a mark, the inverse of an undo or redo that has just finished.
    void register_undo(const std::shared_ptr<CVTActionShadow>& shadow, bool redo_step,
                       std::optional<std::uint64_t> answering_mark = std::nullopt);
    void perform_undo(const std::shared_ptr<CVTActionShadow>& shadow, bool undo);
    void upload_offline_drafts(const std::vector<std::shared_ptr<CVTLocalMessageInfo>>& drafts);

    CVTReachability& reachability_;
    std::shared_ptr<Listener> listener_;
    std::unique_ptr<CVTRepeater> retry_action_timer_;
    std::atomic<int> rounds_{0};
    std::atomic<int> acting_{0};
    std::atomic<std::uint64_t> runs_ended_{0};
    mutable std::mutex sending_mutex_;
    std::map<std::string, std::string> sending_;
};

}  // namespace vantor
