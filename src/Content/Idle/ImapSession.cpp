/*
 * Runs IMAP IDLE on one libetpan connection with blocking calls on detached threads. The session
 * copies its public fields into Shared, which each operation also holds, so the connection can
 * outlive the session object while a round is running. A round keeps `io` from start to end, while
 * `state` is taken briefly so that other threads can interrupt the wait. Where both are held, `io`
 * is taken first. A round that ends through a change or an interrupt leaves the connection and the
 * selected folder for the next one; a failed step drops them.
 */
#include "ImapSession.h"

#include <csignal>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <libetpan/libetpan.h>

#include "Accounts/Network/ServiceUrl.h"
#include "PeerCertificate.h"

namespace vantor {

CVTError imap_session_error(imap_session_code code, const std::string& text) {
    return CVTError::platform(imap_session_error_domain, static_cast<long>(code), text);
}

struct ImapSession::Shared {
    std::string hostname;
    int port = 993;
    imap_auth_type auth_type = imap_auth_type::password;
    std::string username, password, oauth2_token, ca_file;
    std::chrono::seconds idle_renewal{0}, timeout{0};

    // Held by whoever talks to the server: one command at a time on the connection.
    std::mutex io;
    mailimap* imap = nullptr;
    // The folder selected on the present connection, empty when there is none; it lets a round
    // skip SELECT when the folder is unchanged.
    std::string selected;

    // What other threads may set while a round waits in IDLE.
    std::mutex state;
    bool idling = false;
    // Stays set until the next round clears it, so an interrupt that comes before the wait begins
    // still counts.
    bool interrupted = false;
    // Never cleared: after a disconnect, later rounds on this Shared return without calling their
    // completion.
    bool closing = false;
    std::vector<std::weak_ptr<ImapIdleOperation>> operations;

    ~Shared() {
        if (imap) mailimap_free(imap);
    }

    // Wakes a waiting IDLE; called with `state` held.
    void interrupt_locked() {
        interrupted = true;
        // `imap` belongs to `io`, but a round neither frees nor replaces it while `idling` is
        // true, so the pointer holds still for this call.
        if (idling && imap) mailstream_interrupt_idle(imap->imap_stream);
    }

    void drop_connection() {
        if (imap) mailimap_free(imap);
        imap = nullptr;
        // A new connection has no folder selected; a stale name here would make the next round
        // skip SELECT.
        selected.clear();
    }
};

namespace {

// A peer that closes the socket must fail a write, not end the process.
void ignore_broken_pipes() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

void set_server_name(mailstream_ssl_context* context, void* data) {
    auto* host = static_cast<std::string*>(data);
    // The TLS server name extension carries host names only, so an IP address is not sent.
    if (!is_ip_address(*host)) mailstream_ssl_set_server_name(context, host->data());
}

// Copies the DER bytes out, because the array and its strings are freed before returning. Without
// a chain the result is empty, which verify_peer_chain() refuses.
std::vector<std::vector<std::uint8_t>> peer_chain(mailstream* stream) {
    std::vector<std::vector<std::uint8_t>> chain;
    carray* certificates = mailstream_get_certificate_chain(stream);
    if (!certificates) return chain;
    for (unsigned i = 0; i < carray_count(certificates); ++i) {
        auto* der = static_cast<MMAPString*>(carray_get(certificates, i));
        auto* bytes = reinterpret_cast<const std::uint8_t*>(der->str);
        chain.emplace_back(bytes, bytes + der->len);
    }
    mailstream_certificate_chain_free(certificates);
    return chain;
}

std::string endpoint_text(const ImapSession::Shared& s) { return s.hostname + ":" + std::to_string(s.port); }

// Connects over TLS, checks the certificate, then logs in. Called with `io` held.
std::optional<CVTError> connect_and_login(ImapSession::Shared& s) {
    if (s.hostname.empty()) return imap_session_error(imap_session_code::connect, "no IMAP host is set");
    s.imap = mailimap_new(0, nullptr);
    if (!s.imap) return imap_session_error(imap_session_code::connect, "out of memory");
    mailimap_set_timeout(s.imap, static_cast<time_t>(s.timeout.count()));
    int r = mailimap_ssl_connect_with_callback(s.imap, s.hostname.c_str(), static_cast<uint16_t>(s.port),
                                               set_server_name, &s.hostname);
    // Success comes as one of two codes, depending on whether the server's greeting already marks
    // the session as authenticated.
    if (r != MAILIMAP_NO_ERROR_NON_AUTHENTICATED && r != MAILIMAP_NO_ERROR_AUTHENTICATED) {
        s.drop_connection();
        return imap_session_error(imap_session_code::connect,
                                  "cannot connect to " + endpoint_text(s) + " (libetpan " + std::to_string(r) + ")");
    }
    // Nothing secret has been sent yet: the token goes only to a server that proved who it is.
    auto verified = verify_peer_chain(peer_chain(s.imap->imap_stream), s.hostname, s.ca_file);
    if (!verified) {
        s.drop_connection();
        return imap_session_error(imap_session_code::certificate, endpoint_text(s) + ": " + verified.error());
    }
    r = s.auth_type == imap_auth_type::xoauth2
            ? mailimap_oauth2_authenticate(s.imap, s.username.c_str(), s.oauth2_token.c_str())
            : mailimap_login(s.imap, s.username.c_str(), s.password.c_str());
    if (r != MAILIMAP_NO_ERROR) {
        s.drop_connection();
        return imap_session_error(imap_session_code::login,
                                  "the server refused the login (libetpan " + std::to_string(r) + ")");
    }
    return std::nullopt;
}

// Whether what arrived during IDLE changed the folder: a keep-alive ("* OK Still here") does not.
bool folder_changed(mailimap* imap, std::uint32_t exists_before, std::uint32_t recent_before) {
    if (imap->imap_selection_info) {
        if (imap->imap_selection_info->sel_exists != exists_before) return true;
        if (imap->imap_selection_info->sel_recent != recent_before) return true;
    }
    auto* info = imap->imap_response_info;
    if (!info) return false;
    auto non_empty = [](clist* list) { return list && clist_count(list) > 0; };
    return non_empty(info->rsp_expunged) || non_empty(info->rsp_fetch_list);
}

}  // namespace

ImapSession::ImapSession() : shared_(std::make_shared<Shared>()) { ignore_broken_pipes(); }

// A running round holds Shared too, so the connection is freed by whoever lets go last.
ImapSession::~ImapSession() {
    // A session let go of without a disconnect must not leave its connection waiting in IDLE.
    std::lock_guard lock(shared_->state);
    shared_->closing = true;
    shared_->interrupt_locked();
}

std::shared_ptr<ImapSession> ImapSession::make() { return std::make_shared<ImapSession>(); }

// Takes `io` to copy the fields, so the call blocks while a round is running on this session.
// Changed fields such as the host or token matter from the next connect on, since an open
// connection is reused.
std::shared_ptr<ImapIdleOperation> ImapSession::idle_operation(const std::string& folder, std::uint32_t) {
    {
        std::lock_guard lock(shared_->io);
        shared_->hostname = hostname;
        shared_->port = port;
        shared_->auth_type = auth_type;
        shared_->username = username;
        shared_->password = password;
        shared_->oauth2_token = oauth2_token;
        shared_->ca_file = ca_file;
        shared_->idle_renewal = idle_renewal;
        shared_->timeout = timeout;
    }
    auto op = std::make_shared<ImapIdleOperation>(shared_, folder);
    std::lock_guard lock(shared_->state);
    // Operations are held weakly; expired entries are removed here so the list does not grow with
    // every round.
    std::erase_if(shared_->operations, [](const auto& weak) { return weak.expired(); });
    shared_->operations.push_back(op);
    return op;
}

void ImapSession::cancel_all_operations() {
    std::vector<std::shared_ptr<ImapIdleOperation>> running;
    {
        std::lock_guard lock(shared_->state);
        for (auto& weak : shared_->operations) {
            if (auto op = weak.lock()) running.push_back(op);
        }
    }
    // Called after `state` is released, because cancel() locks that same non-recursive mutex.
    for (auto& op : running) op->cancel();
}

// Interrupts the waiting round first, since the logout thread needs `io` and would otherwise wait
// until that round ended by itself. The completion gets no error when there was no connection to
// close.
void ImapSession::disconnect(std::function<void(std::optional<CVTError>)> completion) {
    cancel_all_operations();
    {
        std::lock_guard lock(shared_->state);
        shared_->closing = true;
        shared_->interrupt_locked();
    }
    std::thread([shared = shared_, completion = std::move(completion)] {
        std::optional<CVTError> failure;
        {
            std::lock_guard io(shared->io);
            if (shared->imap) {
                int r = mailimap_logout(shared->imap);
                if (r != MAILIMAP_NO_ERROR) {
                    failure = imap_session_error(imap_session_code::disconnect,
                                                 "logout failed (libetpan " + std::to_string(r) + ")");
                }
                shared->drop_connection();
            }
        }
        // Runs after `io` is released, so the completion may itself use calls that lock it.
        if (completion) completion(failure);
    }).detach();
}

// --- one IDLE round ---

ImapIdleOperation::ImapIdleOperation(std::shared_ptr<ImapSession::Shared> session, std::string folder)
    : session_(std::move(session)), folder_(std::move(folder)) {}

void ImapIdleOperation::start(Completion completion) {
    // The thread's own reference keeps the operation alive even if the caller drops it.
    std::thread([self = shared_from_this(), completion = std::move(completion)]() mutable {
        self->run(std::move(completion));
    }).detach();
}

void ImapIdleOperation::interrupt_idle() {
    std::lock_guard lock(session_->state);
    // The interrupt belongs to the session: it wakes whichever round is waiting on the connection.
    session_->interrupt_locked();
}

void ImapIdleOperation::cancel() {
    // Set before the interrupt, so that the woken round already sees it and skips its completion.
    cancelled_ = true;
    std::lock_guard lock(session_->state);
    session_->interrupt_locked();
}

bool ImapIdleOperation::is_cancelled() const { return cancelled_.load(); }

// Performs the whole round with `io` held, so a second operation on the session waits here until
// this one ends.
void ImapIdleOperation::run(Completion completion) {
    auto& s = *session_;
    std::lock_guard io(s.io);
    {
        std::lock_guard lock(s.state);
        if (s.closing) return;
        s.interrupted = false;
    }
    // Checked after `interrupted` is cleared. A cancel from before the clearing is caught here,
    // and a later one sets `interrupted` again, which makes the round skip its wait.
    if (is_cancelled()) return;
    // The completion runs on this thread with `io` still held, so it must not call
    // idle_operation() on the same session directly: that locks `io` again. The same goes for
    // on_idling.
    auto complete = [&](std::optional<CVTError> error) {
        if (!is_cancelled() && completion) completion(std::move(error));
    };
    if (!s.imap) {
        if (auto error = connect_and_login(s)) return complete(std::move(error));
    }
    if (s.selected != folder_) {
        int r = mailimap_select(s.imap, folder_.c_str());
        if (r != MAILIMAP_NO_ERROR) {
            s.drop_connection();
            return complete(imap_session_error(imap_session_code::select,
                                           "cannot select " + folder_ + " (libetpan " + std::to_string(r) + ")"));
        }
        s.selected = folder_;
    }
    bool told_idling = false;
    for (;;) {
        // Read before IDLE is sent, so that the comparison also covers changes reported in the
        // answer to it.
        auto* selection = s.imap->imap_selection_info;
        std::uint32_t exists_before = selection ? selection->sel_exists : 0;
        std::uint32_t recent_before = selection ? selection->sel_recent : 0;
        if (mailstream_setup_idle(s.imap->imap_stream) != 0) {
            s.drop_connection();
            return complete(imap_session_error(imap_session_code::idle, "cannot wait on the connection"));
        }
        int r = mailimap_idle(s.imap);
        if (r != MAILIMAP_NO_ERROR) {
            mailstream_unsetup_idle(s.imap->imap_stream);
            s.drop_connection();
            return complete(imap_session_error(imap_session_code::idle,
                                           "the server refused IDLE (libetpan " + std::to_string(r) + ")"));
        }
        // Told once per round, although each renewal sends IDLE again.
        if (!told_idling && on_idling) on_idling();
        told_idling = true;
        // Mail that reached the folder between two rounds is reported in the answer to IDLE itself, before the
        // wait: it ends this round like mail that arrives while waiting (else it would wait for the renewal).
        bool changed_already = folder_changed(s.imap, exists_before, recent_before);
        bool skip_wait;
        {
            std::lock_guard lock(s.state);
            // Setting `idling` and reading `interrupted` under one lock closes the gap before the
            // wait: an earlier interrupt is seen here, a later one finds `idling` true and signals
            // the stream. Otherwise an interrupt could be missed until the renewal, 25 minutes by
            // default.
            s.idling = true;
            skip_wait = s.interrupted || s.closing;
        }
        int waited = skip_wait         ? MAILSTREAM_IDLE_INTERRUPTED
                     : changed_already ? MAILSTREAM_IDLE_HASDATA
                                       : mailstream_wait_idle(s.imap->imap_stream, static_cast<int>(s.idle_renewal.count()));
        {
            std::lock_guard lock(s.state);
            s.idling = false;
        }
        // Sent even when the wait was skipped or interrupted, because the server takes no other
        // command until IDLE is ended.
        r = mailimap_idle_done(s.imap);
        mailstream_unsetup_idle(s.imap->imap_stream);
        if (is_cancelled()) return;
        if (waited == MAILSTREAM_IDLE_ERROR || r != MAILIMAP_NO_ERROR) {
            s.drop_connection();
            return complete(imap_session_error(imap_session_code::idle, "the connection to the server was lost"));
        }
        if (waited == MAILSTREAM_IDLE_INTERRUPTED || waited == MAILSTREAM_IDLE_CANCELLED) return complete(std::nullopt);
        // The wait only tells that bytes arrived; the counts are compared after DONE, once
        // libetpan has parsed them.
        if (waited == MAILSTREAM_IDLE_HASDATA && folder_changed(s.imap, exists_before, recent_before)) {
            return complete(std::nullopt);
        }
        // A renewal or a keep-alive: IDLE again on the same connection.
    }
}

}  // namespace vantor
