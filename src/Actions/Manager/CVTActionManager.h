#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "Core/Lifecycle/CVTRepeater.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/UndoManager.h"

namespace vantor {

class CVTReachability;

// The entry point of user commands and the owner of the queues on which stored actions run. What stands here
// is what the launch needs: the main window's undo manager, the local action queue, the one-time reset of
// actions an earlier run left pending and the 30-second retry timer. Running actions comes with the action
// pipeline; until then a retry round has nothing to run and says so once in the log.
class CVTActionManager {
public:
    static CVTActionManager& shared();
    // A manager of its own, watching the given reachability service (tests); the shared one watches the
    // shared service.
    explicit CVTActionManager(CVTReachability& reachability);
    ~CVTActionManager();
    CVTActionManager(const CVTActionManager&) = delete;
    CVTActionManager& operator=(const CVTActionManager&) = delete;

    // The main window's undo manager, handed over once the interface is loaded.
    std::shared_ptr<UndoManager> undoManager;
    OperationQueue action_local_queue{"action_local_queue", 1};
    std::atomic<bool> terminatingx{false};

    // Queues the reset of pending actions (limit 100); when it ends, with or without an error, the retry
    // timer starts with the given interval, on the main queue. The timer's own calls belong to the main thread.
    void reset_pending_actions_then_start_retries(std::chrono::duration<double> retry_interval);
    // Listens to reachability, makes the repeating retry timer (replacing any earlier one) and, when the
    // network is reachable now, runs a round at once and starts the timer.
    void start_retry_timer(std::chrono::duration<double> interval);
    // "Complete and Quit": no more retry rounds.
    void pause_retry_timer();
    bool retry_timer_running() const;
    bool has_retry_timer() const { return retry_action_timer_ != nullptr; }
    void reachability_changed(bool reachable);

    // One retry round; it runs only while the network is reachable. What a round does is the action
    // pipeline's: it registers it here.
    void retry_round();
    std::function<void()> run_retry_round;
    int retry_rounds_run() const { return rounds_.load(); }

private:
    class Listener;
    CVTReachability& reachability_;
    std::shared_ptr<Listener> listener_;
    std::unique_ptr<CVTRepeater> retry_action_timer_;
    std::atomic<int> rounds_{0};
    std::atomic<bool> said_not_available_{false};
};

}  // namespace vantor
