/*
 * Answers whether one host can be reached by asking GIO's network monitor, once at start and again
 * at every network change. Each check passes the asynchronous call its own reference to the
 * current State, so a reply never needs the watcher itself. The reply stores the result in a flag
 * that the states share with the watcher, then calls the handler. Stopping cancels the calls under
 * way and puts an empty State in place, and start stops first, so a restart replaces the earlier
 * handler.
 */
#include "ReachabilityWatcher.h"

#include <gio/gio.h>

#include <atomic>

namespace vantor {

namespace {

// Over GNetworkMonitor: on every network change, ask whether a route to the host exists.
class NetworkMonitorWatcher : public ReachabilityWatcher {
public:
    // Adds a reference to the monitor but takes over the caller's reference to the address. Until
    // the first reply the flag holds only whether there is a network at all. The fields' order
    // matters: make_state copies reachable_, which must exist by then.
    NetworkMonitorWatcher(GNetworkMonitor* monitor, GSocketConnectable* address)
        : monitor_(G_NETWORK_MONITOR(g_object_ref(monitor))),
          address_(address),
          reachable_(std::make_shared<std::atomic<bool>>(g_network_monitor_get_network_available(monitor_))),
          state_(make_state()) {}

    // Stops first, while the monitor is still held, because the signal must be disconnected from
    // it.
    ~NetworkMonitorWatcher() override {
        stop();
        g_object_unref(address_);
        g_object_unref(monitor_);
    }

    // Read from any thread: the flag outlives every state.
    bool is_reachable() const override { return reachable_->load(); }

    void start(Handler handler) override {
        stop();
        state_->handler = std::move(handler);
        state_->cancellable = g_cancellable_new();
        signal_ = g_signal_connect(monitor_, "network-changed", G_CALLBACK(on_changed), this);
        check();
    }

    void stop() override {
        if (signal_) g_signal_handler_disconnect(monitor_, signal_);
        signal_ = 0;
        if (state_->cancellable) {
            g_cancellable_cancel(state_->cancellable);
            g_object_unref(state_->cancellable);
            state_->cancellable = nullptr;
        }
        // Replies still on their way belong to the old state and reach no handler.
        state_ = make_state();
    }

private:
    struct State {
        std::shared_ptr<std::atomic<bool>> reachable;
        Handler handler;
        GCancellable* cancellable = nullptr;
    };

    static void on_changed(GNetworkMonitor*, gboolean, gpointer self) { static_cast<NetworkMonitorWatcher*>(self)->check(); }

    void check() {
        // This heap copy keeps the State alive until the reply, which deletes it.
        auto* holder = new std::shared_ptr<State>(state_);
        g_network_monitor_can_reach_async(monitor_, G_SOCKET_CONNECTABLE(address_), state_->cancellable, on_checked,
                                          holder);
    }

    static void on_checked(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<State>> holder(static_cast<std::shared_ptr<State>*>(data));
        GError* error = nullptr;
        bool reachable = g_network_monitor_can_reach_finish(G_NETWORK_MONITOR(source), result, &error);
        bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        std::string reason = error ? error->message : "";
        if (error) g_error_free(error);
        // A cancelled check says nothing about the host, so neither flag nor handler hears of it.
        if (cancelled) return;
        auto& state = **holder;
        state.reachable->store(reachable);
        if (state.handler) {
            // The holder keeps this State, so a handler that calls stop is not destroyed while it
            // runs.
            state.handler({reachable, reachable ? "reachable" : "not reachable" + (reason.empty() ? "" : ": " + reason)});
        }
    }

    std::shared_ptr<State> make_state() {
        auto state = std::make_shared<State>();
        state->reachable = reachable_;
        return state;
    }

    GNetworkMonitor* monitor_;
    GSocketConnectable* address_;
    std::shared_ptr<std::atomic<bool>> reachable_;
    std::shared_ptr<State> state_;
    gulong signal_ = 0;
};

}  // namespace

std::unique_ptr<ReachabilityWatcher> ReachabilityWatcher::for_url(const std::string& url) {
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    if (!monitor) return nullptr;
    GSocketConnectable* address = g_network_address_parse_uri(url.c_str(), 443, nullptr);
    if (!address) return nullptr;
    return std::make_unique<NetworkMonitorWatcher>(monitor, address);
}

}  // namespace vantor
