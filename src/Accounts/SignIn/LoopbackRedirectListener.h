#pragma once
#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Core/Errors/CVTError.h"

namespace vantor {

// Receives the browser's OAuth redirect on 127.0.0.1, the standard form for desktop clients. Each GET of the
// redirect path is handed to the handler with its query; the first one the handler accepts ends listening.
// Anything else gets a 404, and a slow or oversized request is dropped. Connections are read side by side, so
// stray or idle local clients cannot hold the sign-in back.
class LoopbackRedirectListener {
public:
    static constexpr const char* redirect_path = "/oauth2redirect";

    // Runs on the listener's thread; returns whether the redirect was the awaited one.
    using Handler = std::function<bool(const std::string& query)>;

    LoopbackRedirectListener() = default;
    ~LoopbackRedirectListener();
    LoopbackRedirectListener(const LoopbackRedirectListener&) = delete;
    LoopbackRedirectListener& operator=(const LoopbackRedirectListener&) = delete;

    // Binds a free port and starts listening; the handler is called for each redirect.
    std::expected<void, CVTError> start(Handler handler);
    // Stops listening. From any other thread it waits for the listener's thread; from the handler itself it
    // only asks that thread to end.
    void stop();

    int port() const { return port_; }
    std::string redirect_uri() const;

private:
    // What the listener's thread uses; shared with it so the thread can outlive the listener object.
    struct Core {
        ~Core();
        Handler handler;
        int listen_fd = -1;
        int wake_fds[2] = {-1, -1};
        std::atomic<bool> done{false};
        void run();
        void serve(int client, const std::string& head);
    };

    std::shared_ptr<Core> core_;
    int port_ = 0;
    std::thread thread_;
    std::mutex stop_mutex_;
};

}  // namespace vantor
