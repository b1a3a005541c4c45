// The HTTP listener (cpp-httplib), kept apart so only one file includes the library's header.
#pragma once

#include "HttpTypes.h"

#include <functional>
#include <memory>

namespace vantor::testpeer {

class HttpFrontend {
public:
    using Handler = std::function<void(const PeerRequest&, PeerResponse&)>;
    explicit HttpFrontend(Handler handler);
    ~HttpFrontend();

    bool start(int port);  // 127.0.0.1 only; port 0 picks a free one
    void stop();
    bool is_running() const;
    int port() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vantor::testpeer
