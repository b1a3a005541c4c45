#include "HttpFrontend.h"

#include <httplib.h>

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <thread>

namespace vantor::testpeer {

namespace {

int port_of(const sockaddr_storage& addr) {
    if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
    return -1;
}

// The library gives handlers no socket: find this process's connected sockets on the server's port
// (and the peer's port, when one is given) and shut them down, so the client sees the connection close.
void shutdown_connections(int local_port, int remote_port) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return;
    while (dirent* e = readdir(dir)) {
        char* end = nullptr;
        long fd = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || fd == dirfd(dir)) continue;
        struct stat st {};
        if (fstat(int(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        sockaddr_storage local{}, peer{};
        socklen_t ll = sizeof local, pl = sizeof peer;
        if (getsockname(int(fd), reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
        if (getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
        if (port_of(local) != local_port) continue;
        if (remote_port >= 0 && port_of(peer) != remote_port) continue;
        ::shutdown(int(fd), SHUT_RDWR);
        if (remote_port >= 0) break;
    }
    closedir(dir);
}

}  // namespace

struct HttpFrontend::State {
    Handler handler;
    httplib::Server server;
    std::thread thread;
    int port = -1;
};

HttpFrontend::HttpFrontend(Handler handler) : state_(std::make_unique<State>()) {
    state_->handler = std::move(handler);
    auto serve = [this](const httplib::Request& req, httplib::Response& res) {
        PeerRequest pr;
        pr.method = req.method;
        pr.set_target(req.target);
        for (const auto& [k, v] : req.headers) {
            if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
            pr.headers.emplace_back(k, v);
        }
        pr.body = req.body;
        PeerResponse out;
        state_->handler(pr, out);
        if (out.drop) {
            shutdown_connections(req.local_port, req.remote_port);
            res.status = 500;
            res.set_header("Connection", "close");
            return;
        }
        res.status = out.status;
        for (const auto& [k, v] : out.headers) res.set_header(k, v);
        if (!out.body.empty() || out.status != 204) res.set_content(out.body, out.content_type);
    };
    auto& s = state_->server;
    s.Get(".*", serve);
    s.Post(".*", serve);
    s.Put(".*", serve);
    s.Patch(".*", serve);
    s.Delete(".*", serve);
    // Answers go out at once (no Nagle wait for the client's delayed ACK) on kept-alive connections,
    // and enough workers that kept-alive connections do not starve new ones.
    s.set_tcp_nodelay(true);
    s.set_keep_alive_max_count(100000);
    s.set_keep_alive_timeout(30);
    s.new_task_queue = [] { return new httplib::ThreadPool(64); };
    s.set_payload_max_length(64 * 1024 * 1024);
}

HttpFrontend::~HttpFrontend() { stop(); }

bool HttpFrontend::start(int port) {
    auto& s = state_->server;
    if (s.is_running()) return true;
    // A client that goes away while an answer is written must not end the process.
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) std::signal(SIGPIPE, SIG_IGN);
    if (port == 0) {
        state_->port = s.bind_to_any_port("127.0.0.1");
    } else {
        state_->port = s.bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (state_->port <= 0) return false;
    state_->thread = std::thread([this] { state_->server.listen_after_bind(); });
    // The bound socket already queues connections; the loop that answers them runs once its thread is first
    // scheduled, which on a busy machine can take seconds. A request no route takes (OPTIONS) is answered by
    // that loop itself, never reaching the handler: its answer says the loop runs. The bound is only against a
    // hung loop.
    httplib::Client probe("127.0.0.1", state_->port);
    probe.set_connection_timeout(120);
    probe.set_read_timeout(120);
    return probe.Options("/") && s.is_running();
}

void HttpFrontend::stop() {
    if (state_->thread.joinable()) {
        state_->server.stop();
        // Idle kept-alive connections would hold their workers until the keep-alive time runs out.
        if (state_->port > 0) shutdown_connections(state_->port, -1);
        state_->thread.join();
    }
}

bool HttpFrontend::is_running() const { return state_->server.is_running(); }
int HttpFrontend::port() const { return state_->port; }

}  // namespace vantor::testpeer
