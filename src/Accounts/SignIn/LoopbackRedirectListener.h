#pragma once
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Core/Errors/CVTError.h"

namespace vantor {

// Receives the browser's OAuth redirect on 127.0.0.1, the standard form for desktop clients. Each GET of the
// redirect path is handed to the handler with its query; the first one the handler accepts ends listening.
// Anything else gets a 404, and a slow or oversized request is dropped. Connections are read side by side, so
// stray or idle local clients cannot hold the sign-in back.
//
// The listener runs on the main queue (a socket service on the default main context): nothing of it happens
// while the main context is not turned.
class LoopbackRedirectListener {
public:
    static constexpr const char* redirect_path = "/oauth2redirect";

    // Runs on the main thread and must be quick; returns whether the redirect was the awaited one.
    using Handler = std::function<bool(const std::string& query)>;

    LoopbackRedirectListener() = default;
    ~LoopbackRedirectListener();
    LoopbackRedirectListener(const LoopbackRedirectListener&) = delete;
    LoopbackRedirectListener& operator=(const LoopbackRedirectListener&) = delete;

    // Binds a free port at once (from any thread) and starts listening on the main queue; the handler is
    // called for each redirect.
    std::expected<void, CVTError> start(Handler handler);
    // Stops listening, from any thread or from the handler itself. When it returns the handler is not called
    // again, nor still running unless stop was called from it. The sockets are closed on the main queue: at
    // once on the main thread, at the main context's next turn from another thread.
    void stop();

    int port() const { return port_; }
    std::string redirect_uri() const;

private:
    // What the main context's callbacks use; shared with them so they can outlive the listener object.
    struct Core;

    std::shared_ptr<Core> core_;
    int port_ = 0;
    std::mutex stop_mutex_;
};

}  // namespace vantor
