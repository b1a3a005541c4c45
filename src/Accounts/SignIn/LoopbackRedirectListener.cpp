#include "LoopbackRedirectListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "Core/Singletons/Log.h"
#include "RedirectRequest.h"

namespace vantor {

namespace {
constexpr std::size_t max_request_bytes = 16 * 1024;
constexpr int request_timeout_ms = 5000;

CVTError socket_error(const char* what) {
    return CVTError::platform(error_domain::file, errno,
                              std::string("redirect listener: ") + what + ": " + std::strerror(errno));
}

void send_all(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        auto n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

void reply(int fd, int status, const std::string& reason, const std::string& html) {
    send_all(fd, "HTTP/1.1 " + std::to_string(status) + " " + reason +
                     "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(html.size()) +
                     "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + html);
}

// Reads the request head within the time limit; nothing when it is too slow, too large or broken.
std::optional<std::string> read_head(int fd) {
    std::string head;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(request_timeout_ms);
    char buffer[2048];
    while (head.find("\r\n\r\n") == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || head.size() > max_request_bytes) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        auto n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0) return std::nullopt;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    return head;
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
    while (!done) {
        pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_fds[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            log_error("redirect_listener poll " + std::string(std::strerror(errno)));
            return;
        }
        if (fds[1].revents || done) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int client = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        serve(client);
        ::close(client);
    }
}

void LoopbackRedirectListener::Core::serve(int client) {
    auto head = read_head(client);
    if (!head) return;
    auto request = read_redirect_request(*head, redirect_path);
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
