#pragma once
// The main thread's work over an interval: its wall time less the time the default main context sat blocked in
// poll, counted by wrapping the context's poll function. Waits turn the context blocking, so idle time is
// poll time and nothing else.
#include <glib.h>

#include <chrono>
#include <functional>

namespace bench {

class MainLoopWork {
public:
    MainLoopWork() : context_(g_main_context_default()) {
        plain_ = g_main_context_get_poll_func(context_);
        g_main_context_set_poll_func(context_, &MainLoopWork::timed_poll);
    }
    ~MainLoopWork() { g_main_context_set_poll_func(context_, plain_); }
    MainLoopWork(const MainLoopWork&) = delete;
    MainLoopWork& operator=(const MainLoopWork&) = delete;

    struct Interval {
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        double polled_at_start = polled_;
        double elapsed() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }
        double polled() const { return polled_ - polled_at_start; }
        double work() const { return elapsed() - polled(); }
    };
    Interval start() const { return {}; }

    // Turns the main context, blocking in poll between events, until done holds; false after a minute.
    static bool turn_until(const std::function<bool()>& done) {
        bool expired = false;
        guint limit = g_timeout_add_seconds(60, +[](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        }, &expired);
        while (!done() && !expired) g_main_context_iteration(g_main_context_default(), TRUE);
        if (!expired) g_source_remove(limit);
        return !expired;
    }

private:
    static gint timed_poll(GPollFD* fds, guint count, gint timeout) {
        auto start = std::chrono::steady_clock::now();
        gint ready = plain_(fds, count, timeout);
        polled_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return ready;
    }

    GMainContext* context_;
    static inline GPollFunc plain_ = nullptr;
    static inline double polled_ = 0;
};

}  // namespace bench
