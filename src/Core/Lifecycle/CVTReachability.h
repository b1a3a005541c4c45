#pragma once
#include <memory>
#include <string>

#include "Core/Utilities/CVTMulticastDelegate.h"
#include "Platform/System/ReachabilityWatcher.h"

namespace vantor {

class CVTReachabilityProtocol {
public:
    virtual ~CVTReachabilityProtocol() = default;
    virtual void reachability_changed(bool reachable) = 0;
};

// Whether the mail service's web host can be reached, told to listeners when it changes: a route to it, and
// its last exchange answered (a host that is down or refuses connections has a route all the same). The
// refresh cycle asks for the route before every tick, so a host that stopped answering is tried again.
class CVTReachability {
public:
    static CVTReachability& shared();
    explicit CVTReachability(std::unique_ptr<ReachabilityWatcher> manager);

    void add_listener(const std::shared_ptr<CVTReachabilityProtocol>& listener);
    void start_listening();
    void stop_listening();
    // Whether a route to the host exists.
    bool is_reachable() const;
    // A route, and the host answered its last exchange.
    bool can_reach_host() const;
    bool listening() const { return listening_; }
    // The outcome of an exchange with the host (main thread): answered at all, or not reached (no connection,
    // no name, no answer in time). Listeners hear a change.
    void exchange_finished(bool host_answered);

    // Replaces the watcher (the shared instance watches the host set before first use; tests inject one).
    void set_manager(std::unique_ptr<ReachabilityWatcher> manager);
    // The service whose host the shared instance watches (the Gmail base URL of the service settings, set at
    // launch); the shared instance, when it exists already, watches the new host from now on.
    static void set_watched_url(const std::string& url);

private:
    void status_changed(const ReachabilityWatcher::Status& status);

    bool first_ = true;
    bool listening_ = false;
    CVTMulticastDelegate<CVTReachabilityProtocol> multi_delegate_;
    std::unique_ptr<ReachabilityWatcher> manager_;
    bool was_reachable_ = true;
    bool host_answered_ = true;
};

}  // namespace vantor
