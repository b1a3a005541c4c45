#include "LoopbackRedirectListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "Core/Singletons/Log.h"
#include "RedirectRequest.h"

namespace vantor {

namespace {
constexpr std::size_t max_request_bytes = 16 * 1024;
constexpr auto request_timeout = std::chrono::seconds(5);
// Connections read side by side: beyond this many, the one open longest is dropped for the newcomer.
constexpr std::size_t max_clients = 32;

CVTError socket_error(const char* what) {
    return CVTError::platform(error_domain::file, errno,
                              std::string("redirect listener: ") + what + ": " + std::strerror(errno));
}

void send_all(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        auto n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // The socket does not block: wait a little for room, never long.
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0) return;
            continue;
        }
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

void reply(int fd, int status, const std::string& reason, const std::string& html) {
    send_all(fd, "HTTP/1.1 " + std::to_string(status) + " " + reason +
                     "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(html.size()) +
                     "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + html);
}

}  // namespace

LoopbackRedirectListener::~LoopbackRedirectListener() { stop(); }

std::string LoopbackRedirectListener::redirect_uri() const {
    return "http://127.0.0.1:" + std::to_string(port_) + redirect_path;
}

std::expected<void, CVTError> LoopbackRedirectListener::start(Handler handler) {
    auto core = std::make_shared<Core>();
    core->handler = std::move(handler);
    core->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (core->listen_fd < 0) return std::unexpected(socket_error("socket"));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(core->listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(core->listen_fd, 8) != 0 ||
        ::getsockname(core->listen_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return std::unexpected(socket_error("bind"));
    }
    if (::pipe2(core->wake_fds, O_CLOEXEC) != 0) return std::unexpected(socket_error("pipe"));
    port_ = ntohs(address.sin_port);
    core_ = core;
    thread_ = std::thread([core] { core->run(); });
    return {};
}

void LoopbackRedirectListener::stop() {
    std::lock_guard lock(stop_mutex_);
    if (!core_) return;
    core_->done = true;
    char byte = 1;
    [[maybe_unused]] auto n = ::write(core_->wake_fds[1], &byte, 1);
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
    core_.reset();
}

LoopbackRedirectListener::Core::~Core() {
    for (int fd : {listen_fd, wake_fds[0], wake_fds[1]}) {
        if (fd >= 0) ::close(fd);
    }
}

void LoopbackRedirectListener::Core::run() {
    // One connection at a time would let a few idle local connections hold the real redirect back: every
    // connection is read side by side, each within its own time limit.
    struct Client {
        int fd;
        std::string head;
        std::chrono::steady_clock::time_point deadline;
    };
    std::vector<Client> clients;
    auto drop = [&clients](std::size_t i) {
        ::close(clients[i].fd);
        clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
    };
    while (!done) {
        std::vector<pollfd> fds{{listen_fd, POLLIN, 0}, {wake_fds[0], POLLIN, 0}};
        auto now = std::chrono::steady_clock::now();
        auto wait = std::chrono::milliseconds(-1);
        for (const auto& client : clients) {
            fds.push_back({client.fd, POLLIN, 0});
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(client.deadline - now) +
                        std::chrono::milliseconds(1);
            if (wait.count() < 0 || left < wait) wait = std::max(left, std::chrono::milliseconds(0));
        }
        if (::poll(fds.data(), fds.size(), static_cast<int>(wait.count())) < 0) {
            if (errno == EINTR) continue;
            log_error("redirect_listener poll " + std::string(std::strerror(errno)));
            break;
        }
        if (fds[1].revents || done) break;
        // Clients first (fds[2 + i] matches clients[i] as they were before this round), then the newcomer.
        now = std::chrono::steady_clock::now();
        for (std::size_t i = clients.size(); i-- > 0;) {
            auto& client = clients[i];
            bool finished = false;
            if (fds[2 + i].revents) {
                char buffer[2048];
                auto n = ::recv(client.fd, buffer, sizeof(buffer), 0);
                if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR))) {
                    finished = true;
                } else if (n > 0) {
                    client.head.append(buffer, static_cast<std::size_t>(n));
                    if (client.head.find("\r\n\r\n") != std::string::npos) {
                        serve(client.fd, client.head);
                        finished = true;
                    } else if (client.head.size() > max_request_bytes) {
                        finished = true;
                    }
                }
            }
            if (finished || now >= client.deadline) drop(i);
            if (done) break;
        }
        if (done) break;
        if (fds[0].revents & POLLIN) {
            int client = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client >= 0) {
                if (clients.size() >= max_clients) drop(0);
                clients.push_back({client, {}, std::chrono::steady_clock::now() + request_timeout});
            }
        }
    }
    for (const auto& client : clients) ::close(client.fd);
}

void LoopbackRedirectListener::Core::serve(int client, const std::string& head) {
    auto request = read_redirect_request(head, redirect_path);
    if (request.kind == RedirectRequest::Kind::malformed) {
        reply(client, 400, "Bad Request", "<html><body>Bad request.</body></html>");
        return;
    }
    if (request.kind == RedirectRequest::Kind::other_path) {
        reply(client, 404, "Not Found", "<html><body>Not found.</body></html>");
        return;
    }
    const std::string& query = request.query;
    bool accepted = !done && handler && handler(query);
    if (!accepted) {
        reply(client, 400, "Bad Request",
              "<html><body>This sign-in is not the one Mail Vantor is waiting for.</body></html>");
        return;
    }
    done = true;
    reply(client, 200, "OK",
          "<html><head><title>Mail Vantor</title></head><body><p>Sign-in received. You can close this window and "
          "return to Mail Vantor.</p></body></html>");
}

}  // namespace vantor
