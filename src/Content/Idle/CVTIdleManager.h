#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CVTIdleImapOperation.h"
#include "Core/Lifecycle/CVTReachability.h"
#include "Core/Lifecycle/CVTRepeater.h"
#include "Platform/Foundation/OperationQueue.h"

namespace vantor {

class CVTAccount;

// Keeps exactly one IDLE operation running for every eligible account (enabled, not an alias, push set-up
// done), reconciling every two seconds while the network is reachable and something may need it: an operation
// ended, an account is backing off or the account records changed. With every eligible account served the
// timer rests, so an idle client is not woken for nothing. An account whose operation keeps failing waits
// longer each time (doubling up to a cap) until a connection has stayed in IDLE for stable_idle or the network
// comes back: a server that takes IDLE and drops the connection at once still backs off.
class CVTIdleManager : public CVTReachabilityProtocol,
                       public CVTIdleImapEventProtocol,
                       public std::enable_shared_from_this<CVTIdleManager> {
public:
    static std::shared_ptr<CVTIdleManager> shared();
    CVTIdleManager();
    ~CVTIdleManager() override;

    OperationQueue idle_queue;
    CVTRepeater& idle_timer();

    virtual void start();
    virtual void start_on_main();
    virtual std::vector<std::shared_ptr<CVTAccount>> eligible_accounts();
    virtual void reconcile();

    void reachability_changed(bool reachable) override;
    void idle_established(const std::string& mail) override;

    // The account records in the account manager's order (its list monitor unless a test replaces it).
    std::function<std::vector<std::shared_ptr<CVTAccount>>()> account_records;
    // Makes the operation of one account (tests put a stand-in here).
    std::function<std::shared_ptr<CVTIdleImapOperation>()> make_operation;
    // Whether the network is reachable when the timer's delayed start comes.
    std::function<bool()> is_reachable;
    // Calls its argument on the main thread after each change of the account records (the account manager's
    // list monitor unless a test replaces it); kept from the start on.
    std::function<void(std::function<void()>)> watch_accounts;
    // Starts the timer unless the network is away: something may need a reconciliation.
    void wake();

    static constexpr std::chrono::duration<double> timer_interval{2.0};
    static constexpr std::chrono::duration<double> first_tick_delay{5.0};
    static constexpr std::chrono::seconds backoff_cap{300};
    // The wait after the n-th failure in a row: 2 s, then doubling, at most the cap.
    static std::chrono::seconds backoff_delay(int failures);
    // Whether an account waits out its back-off at this moment.
    bool backing_off(const std::string& mail, std::chrono::steady_clock::time_point now) const;
    // The failures in a row the account's back-off counts.
    int failures(const std::string& mail) const;
    // How long a connection stays in IDLE before its end no longer counts as one more failure in a row.
    std::chrono::steady_clock::duration stable_idle = std::chrono::seconds(60);

private:
    void operation_finished(const std::string& mail, bool failed);

    struct Backoff {
        int failures = 0;
        std::chrono::steady_clock::time_point not_before;
        // When the account's current connection first went into IDLE.
        std::optional<std::chrono::steady_clock::time_point> idling_since;
    };
    std::map<std::string, Backoff> backoff_;
    // Accounts whose operation has started and whose end the main thread has not taken in yet: an operation
    // leaves the queue before its end (and any back-off) is recorded, and a tick in between must not start
    // a second one.
    std::set<std::string> in_flight_;
    std::unique_ptr<CVTRepeater> idle_timer_;
};

}  // namespace vantor
