#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Core/Errors/CVTError.h"

namespace vantor {

// The error domain of the IMAP session, and its codes.
inline constexpr const char* imap_session_error_domain = "ImapSession";
enum class imap_session_code : long { connect = 1, certificate = 2, login = 3, select = 4, idle = 5, disconnect = 6 };
CVTError imap_session_error(imap_session_code code, const std::string& text);

enum class imap_connection_type { tls };
enum class imap_auth_type { xoauth2, password };

class ImapIdleOperation;

// One IMAP connection over libetpan: TLS from the start, the server's certificate chain and host name checked
// before any credential is sent, then XOAUTH2 or a plain login. Work runs on threads of the session's own;
// completions are called there. The access token and the password stay in memory and are never logged.
class ImapSession : public std::enable_shared_from_this<ImapSession> {
public:
    struct Shared;

    static std::shared_ptr<ImapSession> make();
    ImapSession();
    ~ImapSession();

    std::string hostname;
    int port = 993;
    imap_connection_type connection_type = imap_connection_type::tls;
    imap_auth_type auth_type = imap_auth_type::password;
    std::string username;
    std::string password;
    std::string oauth2_token;
    std::string ca_file;  // empty: the system's trusted authorities
    // How long one IDLE command lasts before it is renewed (servers drop an IDLE after about 30 minutes).
    std::chrono::seconds idle_renewal{25 * 60};
    // The network time-out of connecting and of every command.
    std::chrono::seconds timeout{30};

    // An IDLE on the folder: connects, authenticates and selects the folder first when needed.
    std::shared_ptr<ImapIdleOperation> idle_operation(const std::string& folder, std::uint32_t last_known_uid);
    // Cancels the session's running operations: their completions are not called.
    void cancel_all_operations();
    // Logs out and closes the connection (once the running operation has let go of it).
    void disconnect(std::function<void(std::optional<CVTError>)> completion);

private:
    std::shared_ptr<Shared> shared_;
};

// One IDLE round: completes without error when the server reported a change to the folder (new, removed or
// changed messages), with an error when the connection, the login or the server failed. A keep-alive from
// the server is no change: the IDLE goes on.
class ImapIdleOperation : public std::enable_shared_from_this<ImapIdleOperation> {
public:
    using Completion = std::function<void(std::optional<CVTError>)>;

    ImapIdleOperation(std::shared_ptr<ImapSession::Shared> session, std::string folder);

    // Called once the server accepted the IDLE (the session is connected and logged in).
    std::function<void()> on_idling;

    void start(Completion completion);
    // Ends the IDLE at once: the completion reports no change and no error.
    void interrupt_idle();
    // Ends it and calls no completion.
    void cancel();
    bool is_cancelled() const;

private:
    void run(Completion completion);
    std::shared_ptr<ImapSession::Shared> session_;
    std::string folder_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace vantor
