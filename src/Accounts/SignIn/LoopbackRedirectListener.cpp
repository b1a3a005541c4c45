#include "LoopbackRedirectListener.h"

#include <gio/gio.h>

#include <atomic>
#include <deque>

#include "Platform/Foundation/CResource.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Foundation/MainQueue.h"
#include "RedirectRequest.h"

namespace vantor {

namespace {
constexpr std::size_t max_request_bytes = 16 * 1024;
constexpr guint request_timeout_ms = 5000;
// Connections read side by side: beyond this many, the one open longest is dropped for the newcomer.
constexpr std::size_t max_clients = 32;

template <class T>
using ObjectRef = CResource<T, g_object_unref>;

std::string page(int status, const std::string& reason, const std::string& html) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(html.size()) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + html;
}

// A translated sentence as the page's text: a translation may hold "<" or "&".
std::string html_text(const char* text) {
    g_autofree char* escaped = g_markup_escape_text(text, -1);
    return escaped;
}
}  // namespace

// Everything below runs on the main thread, but for stop() and the done flag.
struct LoopbackRedirectListener::Core : std::enable_shared_from_this<Core> {
    struct Client;

    ~Core() { release_service(); }

    // From any thread: no handler call from now on; the sockets are closed on the main context.
    void stop();

    void begin();
    void shut_down();
    void release_service();
    void accept(GSocketConnection* connection);
    void serve(const std::shared_ptr<Client>& client);
    bool offer(const std::string& query);
    void forget(const Client* client);
    static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data);

    std::atomic<bool> done{false};
    // Held while the handler runs, so that a stop from another thread waits for it; recursive for a stop
    // from the handler itself.
    std::recursive_mutex handler_mutex;
    Handler handler;
    GSocketService* service = nullptr;
    gulong incoming_id = 0;
    std::deque<std::shared_ptr<Client>> clients;  // those being read, oldest first
};

// One connection: read until its request head is complete, then answered and closed; dropped when it outlasts
// its time limit. Each callback handed to GLib holds the client, so a pending read or write never outlives it;
// the client only reaches the listener weakly.
struct LoopbackRedirectListener::Core::Client : std::enable_shared_from_this<Client> {
    using Held = std::shared_ptr<Client>;

    Client(std::weak_ptr<Core> owner, GSocketConnection* accepted)
        : core(std::move(owner)), connection(G_SOCKET_CONNECTION(g_object_ref(accepted))) {}

    void begin() {
        deadline = g_timeout_source_new(request_timeout_ms);
        g_source_set_callback(deadline, on_deadline, hold(), release);
        g_source_attach(deadline, g_main_context_default());
        read();
    }

    void read() {
        g_input_stream_read_async(g_io_stream_get_input_stream(G_IO_STREAM(connection.get())), buffer, sizeof buffer,
                                  G_PRIORITY_DEFAULT, cancellable.get(), on_read, hold());
    }

    void respond(std::string text) {
        reply = std::move(text);
        g_output_stream_write_all_async(g_io_stream_get_output_stream(G_IO_STREAM(connection.get())), reply.data(),
                                        reply.size(), G_PRIORITY_DEFAULT, cancellable.get(), on_written, hold());
    }

    // Ends the pending read or write; its callback closes the connection.
    void drop() {
        g_cancellable_cancel(cancellable.get());
        end_deadline();
    }

    // Called with no read or write pending.
    void close() {
        end_deadline();
        g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
    }

    void end_deadline() {
        if (!deadline) return;
        g_source_destroy(deadline);
        g_source_unref(deadline);
        deadline = nullptr;
    }

    gpointer hold() { return new Held(shared_from_this()); }
    static Held take(gpointer data) { return std::move(*std::unique_ptr<Held>(static_cast<Held*>(data))); }
    static void release(gpointer data) { delete static_cast<Held*>(data); }

    static void on_read(GObject* stream, GAsyncResult* result, gpointer data) {
        Held self = take(data);
        gssize n = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, nullptr);
        auto owner = self->core.lock();
        if (n <= 0 || !owner || owner->done) {
            if (owner) owner->forget(self.get());
            self->close();
            return;
        }
        self->head.append(self->buffer, static_cast<std::size_t>(n));
        if (self->head.find("\r\n\r\n") != std::string::npos) {
            owner->serve(self);
        } else if (self->head.size() > max_request_bytes) {
            owner->forget(self.get());
            self->close();
        } else {
            self->read();
        }
    }

    static void on_written(GObject* stream, GAsyncResult* result, gpointer data) {
        Held self = take(data);
        g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), result, nullptr, nullptr);
        self->close();
    }

    static gboolean on_deadline(gpointer data) {
        Held self = *static_cast<Held*>(data);
        if (auto owner = self->core.lock()) owner->forget(self.get());
        self->drop();
        return G_SOURCE_REMOVE;
    }

    std::weak_ptr<Core> core;
    ObjectRef<GSocketConnection> connection;
    ObjectRef<GCancellable> cancellable{g_cancellable_new()};
    GSource* deadline = nullptr;  // the time limit, until the connection is closed
    std::string head;
    std::string reply;
    char buffer[2048];
};

LoopbackRedirectListener::~LoopbackRedirectListener() { stop(); }

std::string LoopbackRedirectListener::redirect_uri() const {
    return "http://127.0.0.1:" + std::to_string(port_) + redirect_path;
}

std::expected<void, CVTError> LoopbackRedirectListener::start(Handler handler) {
    stop();
    auto core = std::make_shared<Core>();
    core->handler = std::move(handler);
    // Inactive until the main context starts it: its accepts are then made, and answered, there.
    core->service = G_SOCKET_SERVICE(g_object_new(G_TYPE_SOCKET_SERVICE, "active", FALSE, nullptr));
    auto* listener = G_SOCKET_LISTENER(core->service);
    g_socket_listener_set_backlog(listener, max_clients);
    g_autoptr(GInetAddress) loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    g_autoptr(GSocketAddress) address = g_inet_socket_address_new(loopback, 0);
    g_autoptr(GSocketAddress) bound = nullptr;
    g_autoptr(GError) error = nullptr;
    if (!g_socket_listener_add_address(listener, address, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr,
                                       &bound, &error)) {
        return std::unexpected(CVTError::platform(error_domain::file, error ? error->code : 0,
                                                  std::string("redirect listener: bind: ") +
                                                      (error ? error->message : "unknown error")));
    }
    port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    core->incoming_id = g_signal_connect_data(
        core->service, "incoming", G_CALLBACK(Core::on_incoming), new std::weak_ptr<Core>(core),
        [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<Core>*>(data); }, GConnectFlags(0));
    {
        std::lock_guard lock(stop_mutex_);
        core_ = core;
    }
    main_queue::run_or_async([core] { core->begin(); });
    return {};
}

void LoopbackRedirectListener::stop() {
    std::shared_ptr<Core> core;
    {
        std::lock_guard lock(stop_mutex_);
        core = std::move(core_);
        if (!core) return;
        // Set under the lock: a stop from the handler while another thread stops returns at once, and finds
        // the listener already done.
        core->done = true;
    }
    core->stop();
}

void LoopbackRedirectListener::Core::stop() {
    done = true;
    {
        std::lock_guard lock(handler_mutex);
        handler = nullptr;
    }
    main_queue::run_or_async([self = shared_from_this()] { self->shut_down(); });
}

void LoopbackRedirectListener::Core::begin() {
    if (service && !done) g_socket_service_start(service);
}

void LoopbackRedirectListener::Core::shut_down() {
    release_service();
    auto dropped = std::move(clients);
    clients.clear();
    for (auto& client : dropped) client->drop();
}

void LoopbackRedirectListener::Core::release_service() {
    if (!service) return;
    if (incoming_id) g_signal_handler_disconnect(service, incoming_id);
    g_socket_service_stop(service);
    g_socket_listener_close(G_SOCKET_LISTENER(service));
    g_object_unref(service);
    service = nullptr;
}

gboolean LoopbackRedirectListener::Core::on_incoming(GSocketService*, GSocketConnection* connection, GObject*,
                                                     gpointer data) {
    if (auto core = static_cast<std::weak_ptr<Core>*>(data)->lock()) core->accept(connection);
    return TRUE;
}

void LoopbackRedirectListener::Core::accept(GSocketConnection* connection) {
    // A connection not taken is closed when the service lets go of it.
    if (done) return;
    // One connection at a time would let a few idle local connections hold the real redirect back: every
    // connection is read side by side, each within its own time limit.
    if (clients.size() >= max_clients) {
        auto oldest = std::move(clients.front());
        clients.pop_front();
        oldest->drop();
    }
    auto client = std::make_shared<Client>(weak_from_this(), connection);
    clients.push_back(client);
    client->begin();
}

void LoopbackRedirectListener::Core::forget(const Client* client) {
    std::erase_if(clients, [client](const auto& c) { return c.get() == client; });
}

void LoopbackRedirectListener::Core::serve(const std::shared_ptr<Client>& client) {
    // Its head is read: it is answered on its own, whatever happens to the listener meanwhile.
    forget(client.get());
    auto request = read_redirect_request(client->head, redirect_path);
    if (request.kind == RedirectRequest::Kind::malformed) {
        client->respond(page(400, "Bad Request", "<html><body>" + html_text(_("Bad request.")) + "</body></html>"));
        return;
    }
    if (request.kind == RedirectRequest::Kind::other_path) {
        client->respond(page(404, "Not Found", "<html><body>" + html_text(_("Not found.")) + "</body></html>"));
        return;
    }
    if (!offer(request.query)) {
        client->respond(page(400, "Bad Request",
                             "<html><body>" + html_text(_("This sign-in is not the one Mail Vantor is waiting for.")) +
                                 "</body></html>"));
        return;
    }
    shut_down();
    client->respond(page(200, "OK",
                         "<html><head><title>Mail Vantor</title></head><body><p>" +
                             html_text(_("Sign-in received. You can close this window and return to Mail Vantor.")) +
                             "</p></body></html>"));
}

bool LoopbackRedirectListener::Core::offer(const std::string& query) {
    std::lock_guard lock(handler_mutex);
    if (done || !handler) return false;
    Handler run = handler;  // a stop from the handler clears the member while it runs
    if (!run(query)) return false;
    done = true;
    return true;
}

}  // namespace vantor
