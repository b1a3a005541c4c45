#include "CVTActionManager.h"

#include "CVTResetPendingActionDataOperation.h"
#include "Core/Lifecycle/CVTReachability.h"
#include "Core/Singletons/Log.h"
#include "Platform/Foundation/MainQueue.h"

namespace vantor {

class CVTActionManager::Listener : public CVTReachabilityProtocol {
public:
    explicit Listener(CVTActionManager& owner) : owner_(owner) {}
    void reachability_changed(bool reachable) override { owner_.reachability_changed(reachable); }

private:
    CVTActionManager& owner_;
};

CVTActionManager& CVTActionManager::shared() {
    static auto* manager = new CVTActionManager(CVTReachability::shared());
    return *manager;
}

CVTActionManager::CVTActionManager(CVTReachability& reachability)
    : reachability_(reachability), listener_(std::make_shared<Listener>(*this)) {}

CVTActionManager::~CVTActionManager() {
    if (retry_action_timer_) retry_action_timer_->pause();
}

void CVTActionManager::reset_pending_actions_then_start_retries(std::chrono::duration<double> retry_interval) {
    auto reset = std::make_shared<CVTResetPendingActionDataOperation>();
    reset->limit = 100;
    reset->complete_block = [this, retry_interval](const CVTBaseOperation::Ptr& op) {
        if (auto error = op->error()) log_error("reset_pending_actions " + error->text());
        // The timer and the reachability events meet on the main thread only.
        main_queue::async([this, retry_interval] { start_retry_timer(retry_interval); });
    };
    action_local_queue.add_operation(reset);
}

void CVTActionManager::start_retry_timer(std::chrono::duration<double> interval) {
    reachability_.add_listener(listener_);
    if (retry_action_timer_) retry_action_timer_->pause();
    retry_action_timer_ = std::make_unique<CVTRepeater>(interval, CVTRepeater::HandlerQueue::own, [this] { retry_round(); });
    if (reachability_.is_reachable()) {
        retry_round();
        retry_action_timer_->start();
    }
}

void CVTActionManager::pause_retry_timer() {
    if (retry_action_timer_) retry_action_timer_->pause();
}

bool CVTActionManager::retry_timer_running() const { return retry_action_timer_ && retry_action_timer_->is_running(); }

void CVTActionManager::reachability_changed(bool reachable) {
    if (terminatingx || !retry_action_timer_) return;
    if (reachable) {
        retry_round();
        retry_action_timer_->start();
    } else {
        retry_action_timer_->pause();
    }
}

void CVTActionManager::retry_round() {
    if (!reachability_.is_reachable()) return;
    ++rounds_;
    if (run_retry_round) {
        run_retry_round();
    } else if (!said_not_available_.exchange(true)) {
        log_verbose("retry_actions_round not available: no action pipeline");
    }
}

}  // namespace vantor
