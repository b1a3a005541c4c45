/*
 * Combines two facts into one answer: the watcher sees a route, and the host answered its last
 * exchange. Watcher reports arrive in status_changed and exchange outcomes in exchange_finished;
 * both update host_answered_ and tell listeners the value of can_reach_host. Watcher reports come
 * only between start_listening and stop_listening.
 */
#include "CVTReachability.h"

#include <utility>

#include "Core/Singletons/Log.h"
#include "Platform/Foundation/SharedObjects.h"

namespace vantor {

namespace {
constexpr const char* kDefaultWatchedUrl = "https://gmail.googleapis.com";
}  // namespace

void CVTReachability::set_watched_url(const std::string& url) {
    auto& reachability = shared();
    // Read before the swap, because set_manager stops listening; otherwise the new watcher would
    // not be started again.
    bool was_listening = reachability.listening();
    reachability.set_manager(ReachabilityWatcher::for_url(url));
    if (was_listening) reachability.start_listening();
}

CVTReachability& CVTReachability::shared() {
    return shared_object<CVTReachability>(
        [] { return std::make_shared<CVTReachability>(ReachabilityWatcher::for_url(kDefaultWatchedUrl)); });
}

CVTReachability::CVTReachability(std::unique_ptr<ReachabilityWatcher> manager) : manager_(std::move(manager)) {}

void CVTReachability::set_manager(std::unique_ptr<ReachabilityWatcher> manager) {
    // Must come first, while manager_ still holds the watcher that was started.
    stop_listening();
    manager_ = std::move(manager);
    first_ = true;
}

void CVTReachability::add_listener(const std::shared_ptr<CVTReachabilityProtocol>& listener) {
    multi_delegate_.add(listener);
}

void CVTReachability::start_listening() {
    if (listening_) return;
    listening_ = true;
    if (manager_) {
        // Taken before the watcher starts, so that status_changed can tell whether the first
        // report brings anything new.
        was_reachable_ = manager_->is_reachable();
        manager_->start([this](const ReachabilityWatcher::Status& status) { status_changed(status); });
    } else {
        was_reachable_ = false;
    }
}

void CVTReachability::stop_listening() {
    if (!listening_) return;
    listening_ = false;
    if (manager_) manager_->stop();
}

bool CVTReachability::is_reachable() const { return manager_ && manager_->is_reachable(); }

bool CVTReachability::can_reach_host() const { return is_reachable() && host_answered_; }

void CVTReachability::exchange_finished(bool host_answered) {
    if (host_answered == host_answered_) return;
    // Compared with the value after the update: with no route, a host that stops answering changes
    // host_answered_ but can_reach_host is false both times, so nobody is told.
    bool before = can_reach_host();
    host_answered_ = host_answered;
    log_verbose(std::string("Host ") + (host_answered ? "answers again" : "does not answer"));
    bool now = can_reach_host();
    if (now != before) multi_delegate_.invoke([now](CVTReachabilityProtocol& listener) { listener.reachability_changed(now); });
}

void CVTReachability::status_changed(const ReachabilityWatcher::Status& status) {
    // The first report after starting, for a host that was reachable at start, only confirms what we knew.
    bool first = std::exchange(first_, false);
    if (first && was_reachable_ && status.reachable) return;
    log_verbose("Network Status Changed: " + status.description);
    // Another network: the host gets its chance again until an exchange says otherwise.
    if (status.reachable) host_answered_ = true;
    bool reachable = can_reach_host();
    // Unlike exchange_finished, this passes the report on even when the value is the same as
    // before.
    multi_delegate_.invoke([reachable](CVTReachabilityProtocol& listener) { listener.reachability_changed(reachable); });
}

}  // namespace vantor
