#pragma once
#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

namespace vantor::test {

// A real IMAP server for the IDLE tests: dovecot on a free loopback port with its own configuration, a test
// CA and a server certificate for "localhost" and 127.0.0.1, maildir mailboxes and XOAUTH2 checked against
// a token introspection URL (the Gmail-compatible test server's). Everything lives in a temporary folder
// removed with the object. Throws std::runtime_error with the reason when dovecot is missing or cannot start.
class DovecotPeer {
public:
    // `more_configuration` is appended to the configuration (its @DIR@ and @PORT@ filled in), for a peer that
    // also needs, say, a password login on a listener of its own.
    explicit DovecotPeer(std::string introspection_url, std::string more_configuration = {});
    ~DovecotPeer();
    DovecotPeer(const DovecotPeer&) = delete;
    DovecotPeer& operator=(const DovecotPeer&) = delete;

    void start();  // again after stop(), on the same port
    void stop();   // ends the server and every connection it holds
    bool running() const { return pid_ > 0; }

    int port() const { return port_; }
    // A loopback port free at the moment, for a listener of `more_configuration`.
    static int free_port();
    // The CA that signed the server's certificate, and one that did not.
    std::filesystem::path ca_file() const { return dir_ / "ca.crt"; }
    std::filesystem::path other_ca_file() const { return dir_ / "other-ca.crt"; }
    const std::filesystem::path& folder() const { return dir_; }

    // Closes every connection of the user from the server's side (doveadm kick): the server says BYE.
    void kick(const std::string& user);
    // Puts an RFC 822 message into the user's inbox, as a delivery agent would (maildir new/).
    void deliver(const std::string& user, const std::string& message);
    // Puts a message into one of the user's mailboxes as already seen by a client: `mailbox` is "" for the inbox
    // or a maildir++ folder name ("Sent", "Travel.2024"), `flags` maildir's ("S" seen, "F" flagged, "D" draft,
    // in that order), `received` its arrival time (IMAP's INTERNALDATE). Call it before a client logs in.
    void store(const std::string& user, const std::string& mailbox, const std::string& message,
               const std::string& flags, std::time_t received);
    // The server's log so far (for failure messages).
    std::string log() const;

private:
    void make_certificates();
    void write_configuration(const std::string& introspection_url, const std::string& more_configuration);
    void make_mail_folder(const std::filesystem::path& folder) const;
    // Writes a message into the mailbox's `sub` folder (new/ or cur/), whole, with maildir's flags and an
    // arrival time when given.
    void put(const std::string& user, const std::string& mailbox, const std::string& message, const char* sub,
             const std::optional<std::string>& flags, std::optional<std::time_t> received);

    std::filesystem::path dir_;
    std::string dovecot_;
    int port_ = 0;
    pid_t pid_ = -1;
    uid_t mail_uid_ = 0;
    gid_t mail_gid_ = 0;
    int delivered_ = 0;
};

}  // namespace vantor::test
