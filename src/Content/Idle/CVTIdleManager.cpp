/*
 * Keeps the running IDLE operations in step with the eligible accounts. Timer ticks, changed
 * account records, returning reachability and the end of an operation all lead back to
 * reconcile(), which cancels operations whose account has dropped out and starts one where none is
 * running, in flight or backing off. operation_finished() then records the outcome that the next
 * pass reads. backoff_ and in_flight_ have no lock, so callbacks from other threads hop to the
 * main queue before touching them, and they hold the manager weakly.
 */
#include "CVTIdleManager.h"

#include <algorithm>
#include <utility>

#include "Accounts/Manager/CVTAccountManager.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/Timer.h"
#include "Store/Model/CVTAccount.h"
#include "Platform/Foundation/SharedObjects.h"

namespace vantor {

namespace {
std::string mail_of(const CVTAccount& account) { return account.mail().value_or(""); }
}  // namespace

std::shared_ptr<CVTIdleManager> CVTIdleManager::shared() {
    return shared_object_ptr<CVTIdleManager>();
}

CVTIdleManager::CVTIdleManager() : idle_queue("idle_queue", OperationQueue::default_max_concurrent) {
    account_records = [] {
        auto monitor = CVTAccountManager::shared()->monitor();
        // Without a monitor the list is empty, and a pass over an empty list cancels every running
        // operation.
        return monitor ? monitor->objects() : std::vector<std::shared_ptr<CVTAccount>>();
    };
    make_operation = [] { return std::make_shared<CVTIdleImapOperation>(); };
    is_reachable = [] { return CVTReachability::shared().is_reachable(); };
    watch_accounts = [](std::function<void()> changed) {
        if (auto monitor = CVTAccountManager::shared()->monitor()) {
            monitor->add_observer([changed = std::move(changed)](const os::ListChange&) { changed(); });
        }
    };
}

CVTIdleManager::~CVTIdleManager() { idle_queue.cancel_all_operations(); }

// The timer is made on first use because weak_from_this() yields nothing inside the constructor.
// The first call also starts it, so a caller that must not set ticks going tests idle_timer_
// instead.
CVTRepeater& CVTIdleManager::idle_timer() {
    if (!idle_timer_) {
        std::weak_ptr<CVTIdleManager> weak = weak_from_this();
        idle_timer_ = std::make_unique<CVTRepeater>(timer_interval, CVTRepeater::HandlerQueue::main, [weak] {
            if (auto self = weak.lock()) self->reconcile();
        });
        idle_timer_->start();
    }
    return *idle_timer_;
}

void CVTIdleManager::start() {
    // The strong reference keeps the manager alive until the queued call has run.
    main_queue::run_or_async([self = shared_from_this()] { self->start_on_main(); });
}

void CVTIdleManager::start_on_main() {
    CVTReachability::shared().add_listener(shared_from_this());
    std::weak_ptr<CVTIdleManager> weak = weak_from_this();
    if (watch_accounts) {
        watch_accounts([weak] {
            if (auto self = weak.lock()) self->wake();
        });
    }
    // The first pass runs at once and does not depend on the timer, whose ticks begin after
    // first_tick_delay unless wake() starts them earlier.
    reconcile();
    timer_thread::schedule_after(first_tick_delay, [weak] {
        // The delay ends on the timer thread, while the timer and the maps belong to the main
        // thread.
        main_queue::async([weak] {
            auto self = weak.lock();
            // Offline, the change back to reachable starts the timer.
            if (self && (!self->is_reachable || self->is_reachable())) self->idle_timer().start();
        });
    });
}

void CVTIdleManager::reachability_changed(bool reachable) {
    main_queue::run_or_async([weak = weak_from_this(), reachable] {
        auto self = weak.lock();
        if (!self) return;
        if (!reachable) {
            self->idle_timer().pause();
            return;
        }
        // Failures while offline say nothing about the accounts: try them all again now.
        self->backoff_.clear();
        self->idle_timer().start();
    });
}

void CVTIdleManager::wake() {
    // While offline nothing is started here; reachability_changed(true) does it later.
    if (!is_reachable || is_reachable()) idle_timer().start();
}

std::vector<std::shared_ptr<CVTAccount>> CVTIdleManager::eligible_accounts() {
    std::vector<std::shared_ptr<CVTAccount>> eligible;
    for (auto& account : account_records()) {
        if (account->accountType_case() == account_type::all || account->alias() == 1) continue;
        if (account->accountState_case() != account_state::enabled) continue;
        if (account->pushState_case() != push_condition::p_done) continue;
        eligible.push_back(account);
    }
    return eligible;
}

void CVTIdleManager::reconcile() {
    std::map<std::string, std::shared_ptr<CVTAccount>> eligible;
    // The map is keyed by mail, so two records with the same mail share one operation and the
    // later record wins.
    for (auto& account : eligible_accounts()) eligible[mail_of(*account)] = account;

    std::vector<std::shared_ptr<CVTIdleImapOperation>> running;
    for (auto& op : idle_queue.operations()) {
        // An operation that is queued but not yet executing is passed over here; in_flight_ still
        // holds its mail, so the loop below makes no second one.
        if (!op->is_executing()) continue;
        if (auto idle = std::dynamic_pointer_cast<CVTIdleImapOperation>(op)) running.push_back(idle);
    }
    std::map<std::string, std::shared_ptr<CVTIdleImapOperation>> served;
    for (auto& op : running) {
        std::string mail = op->account_shadow ? op->account_shadow->mail : std::string();
        if (eligible.empty() || !eligible.contains(mail)) op->cancel();
        served[mail] = op;  // a cancelled one too: its account gets no new operation in this pass
    }

    auto now = std::chrono::steady_clock::now();
    std::weak_ptr<CVTIdleManager> weak = weak_from_this();
    bool waiting = false;  // an account waits out its back-off: the ticks go on
    for (auto& [mail, account] : eligible) {
        if (served.contains(mail) || in_flight_.contains(mail)) continue;
        if (backing_off(mail, now)) {
            waiting = true;
            continue;
        }
        auto op = make_operation();
        op->idle_event_delegate = weak;
        op->account_shadow = std::make_shared<CVTAccountShadow>(*account);
        // The block is stored in an operation that the manager's own queue holds, so a strong
        // reference to the manager would form a cycle. Only the failed flag and the mail travel to
        // the main thread.
        op->complete_block = [weak, mail](const CVTBaseOperation::Ptr& finished) {
            bool failed = finished->error().has_value();
            main_queue::async([weak, mail, failed] {
                if (auto self = weak.lock()) self->operation_finished(mail, failed);
            });
        };
        in_flight_.insert(mail);
        idle_queue.add_operation(op);
    }
    // Every eligible account is served: the end of an operation or a change of the accounts wakes the timer.
    if (!waiting && idle_timer_) idle_timer_->pause();
}

// Doubles from 2 s: failures 1, 2 and 3 give 2, 4 and 8 s, the eighth gives 256 s, and the ninth
// reaches 512 s and is cut to 300 s. The loop stops once the cap is passed, so a large count
// cannot overflow the delay.
std::chrono::seconds CVTIdleManager::backoff_delay(int failures) {
    if (failures <= 0) return std::chrono::seconds(0);
    auto delay = std::chrono::seconds(2);
    for (int i = 1; i < failures && delay < backoff_cap; ++i) delay *= 2;
    return std::min(delay, backoff_cap);
}

bool CVTIdleManager::backing_off(const std::string& mail, std::chrono::steady_clock::time_point now) const {
    auto it = backoff_.find(mail);
    return it != backoff_.end() && now < it->second.not_before;
}

int CVTIdleManager::failures(const std::string& mail) const {
    auto it = backoff_.find(mail);
    return it == backoff_.end() ? 0 : it->second.failures;
}

// Takes in the end of one operation on the main thread. With three failures on record, a
// connection lost after 10 s in IDLE makes it four and a wait of 16 s; one lost after 70 s first
// resets the count, so it becomes one and the wait is 2 s.
void CVTIdleManager::operation_finished(const std::string& mail, bool failed) {
    in_flight_.erase(mail);
    // The account may need a new operation, now or after its back-off.
    wake();
    auto it = backoff_.find(mail);
    if (it == backoff_.end()) {
        if (!failed) return;
        it = backoff_.emplace(mail, Backoff{}).first;
    }
    auto& entry = it->second;
    auto now = std::chrono::steady_clock::now();
    bool stayed_up = entry.idling_since && now - *entry.idling_since >= stable_idle;
    // Cleared so that the next connection is measured from its own first IDLE.
    entry.idling_since.reset();
    if (stayed_up) entry.failures = 0;
    if (!failed) return;  // cancelled: the account left, or the manager replaces it
    ++entry.failures;
    entry.not_before = now + backoff_delay(entry.failures);
}

void CVTIdleManager::idle_established(const std::string& mail) {
    main_queue::run_or_async([weak = weak_from_this(), mail] {
        auto self = weak.lock();
        if (!self) return;
        // Only a failing account has an entry; IDLE starts again after every change on one connection.
        auto it = self->backoff_.find(mail);
        // Only the first IDLE of a connection sets the time; overwriting it on later rounds would
        // keep a long-lived connection from ever reaching stable_idle.
        if (it != self->backoff_.end() && !it->second.idling_since) {
            it->second.idling_since = std::chrono::steady_clock::now();
        }
    });
}

}  // namespace vantor
