#pragma once
// An HTTP server on a free loopback port, run in-process for the life of the object. Register handlers on
// server() before start().
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace vantor::test {

class LoopbackHttpServer {
public:
    LoopbackHttpServer() {
        // Without it, replies on a kept-alive connection wait ~40 ms for the client's delayed ACK.
        server_.set_tcp_nodelay(true);
        // Kept-alive connections hold a worker each; the default eight would stall tests with more clients.
        server_.new_task_queue = [] { return new httplib::ThreadPool(32); };
    }
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;
    ~LoopbackHttpServer() {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }

    httplib::Server& server() { return server_; }

    void start() {
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // cpp-httplib 0.11 has no wait_until_ready().
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!server_.is_running()) {
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("server did not start");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    int port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

// A loopback URL on which nothing listens, so connecting is refused.
inline std::string refused_url(const std::string& path = "/") {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    int port = ntohs(address.sin_port);
    ::close(fd);  // bound but never listened on, then released
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

}  // namespace vantor::test
