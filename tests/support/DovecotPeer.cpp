/*
 * Runs a private dovecot as a child process for tests, from finding its binary to removing its
 * folder. The constructor makes the folder, picks a port, makes the certificates, fills in the
 * configuration templates and then starts the server; the port has to come before the
 * configuration that names it. start() and stop() share pid_, where a positive value means a child
 * still to be signalled and reaped. deliver() and store() both end in put(), which writes maildir
 * files straight into the folder without talking to the server.
 */
#include "DovecotPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vantor::test {

namespace fs = std::filesystem;

namespace {

// The fixed places come first because an ordinary user's PATH often lacks the sbin folders. An
// empty result means not found, which the constructor turns into its error.
std::string find_dovecot() {
    for (const char* candidate : {"/usr/sbin/dovecot", "/usr/local/sbin/dovecot"}) {
        if (access(candidate, X_OK) == 0) return candidate;
    }
    if (const char* path = std::getenv("PATH")) {
        std::stringstream dirs(path);
        std::string dir;
        while (std::getline(dirs, dir, ':')) {
            auto candidate = fs::path(dir) / "dovecot";
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
    }
    return {};
}

// Runs a program with its output appended to the log file; throws when it fails.
void run(const std::vector<std::string>& args, const fs::path& log) {
    // Everything the child needs is made before the fork: the test process has other threads.
    std::vector<char*> argv;
    // execvp wants non-const pointers but does not write through them. They point into args, which
    // outlives the call.
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        execvp(argv[0], argv.data());
        // _exit skips the parent's exit handlers and buffered output, which the child has copies
        // of. The 127 reaches the check below as a failure, so a program that cannot be executed
        // throws too.
        _exit(127);
    }
    int status = 0;
    // A child killed by a signal has no exit status, so WIFEXITED is asked before WEXITSTATUS.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("dovecot peer: " + args.front() + " failed (see " + log.string() + ")");
    }
}

// Binding to port 0, left by the zeroed address, makes the kernel choose a free port, and
// getsockname reads back which. The socket is closed again so that the server can bind the port
// itself.
int free_loopback_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        throw std::runtime_error("dovecot peer: no free loopback port");
    }
    close(fd);
    return ntohs(address.sin_port);
}

// Nothing is sent: a completed connect is enough to show that a listener is there. On loopback a
// port without one refuses at once, which makes this cheap to poll.
bool accepts_connections(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// A file that cannot be opened gives an empty string, so log() and the error text in start() work
// even before the server has written anything.
std::string read_file(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces each @KEY@ by its value: with PORT as 4143, "port = @PORT@" becomes "port = 4143". The
// search goes on after the inserted value, so a value holding its own marker cannot loop forever.
// Keys are handled in sorted order, so a marker inside a value is still replaced if its key sorts
// later.
std::string fill(std::string text, const std::map<std::string, std::string>& values) {
    for (const auto& [key, value] : values) {
        std::string marker = "@" + key + "@";
        for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size())) {
            text.replace(at, marker.size(), value);
        }
    }
    return text;
}

// An id without an account entry, as happens in containers, is given as its number.
std::string user_name(uid_t uid) {
    auto* entry = getpwuid(uid);
    return entry ? entry->pw_name : std::to_string(uid);
}
std::string group_name(gid_t gid) {
    auto* entry = getgrgid(gid);
    return entry ? entry->gr_name : std::to_string(gid);
}
bool user_exists(const char* name) { return getpwnam(name) != nullptr; }

}  // namespace

DovecotPeer::DovecotPeer(std::string introspection_url, std::string more_configuration) {
    dovecot_ = find_dovecot();
    if (dovecot_.empty()) {
        throw std::runtime_error(
            "dovecot is not installed: the IMAP IDLE tests need it (scripts/install-deps installs dovecot-imapd)");
    }
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vantor-dovecot-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("dovecot peer: no temporary folder");
    dir_ = pattern;
    // The mail user reaches its maildirs through this folder.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    port_ = free_loopback_port();
    make_certificates();
    write_configuration(introspection_url, more_configuration);
    start();
}

int DovecotPeer::free_port() { return free_loopback_port(); }

// The server goes first, since a live one could still write into the folder during the removal.
// The error_code overload keeps a failed removal from throwing out of the destructor.
DovecotPeer::~DovecotPeer() {
    stop();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

// Makes two self-signed CAs, then a server key and request, and signs the request with the first
// CA. The second CA signs nothing here, so a client that trusts just that one has to reject the
// server. The -nodes option leaves the keys unencrypted, so nothing asks for a passphrase.
void DovecotPeer::make_certificates() {
    auto log = dir_ / "openssl.log";
    auto d = [&](const char* name) { return (dir_ / name).string(); };
    auto make_ca = [&](const char* key, const char* cert, const char* name) {
        run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
             d(key), "-out", d(cert), "-days", "2", "-subj", std::string("/CN=") + name, "-addext",
             "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
            log);
    };
    make_ca("ca.key", "ca.crt", "Vantor Test CA");
    make_ca("other-ca.key", "other-ca.crt", "Vantor Other CA");
    // The temporary stream closes at the end of the statement, so the file is complete before
    // openssl reads it. The extensions are given at signing because "x509 -req" does not take them
    // from the request by default.
    std::ofstream(dir_ / "server.ext") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                                          "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
         d("server.key"), "-out", d("server.csr"), "-subj", "/CN=localhost"},
        log);
    run({"openssl", "x509", "-req", "-in", d("server.csr"), "-CA", d("ca.crt"), "-CAkey", d("ca.key"),
         "-CAcreateserial", "-out", d("server.crt"), "-days", "2", "-extfile", d("server.ext")},
        log);
}

void DovecotPeer::write_configuration(const std::string& introspection_url, const std::string& more_configuration) {
    // Only root can switch to other users, so otherwise every role falls to the user running the
    // test.
    bool root = geteuid() == 0;
    // Dovecot refuses mail uid 0: as root the mailboxes belong to nobody.
    std::string internal_user = root ? (user_exists("dovecot") ? "dovecot" : "nobody") : user_name(geteuid());
    std::string login_user = root ? (user_exists("dovenull") ? "dovenull" : "nobody") : user_name(geteuid());
    if (root) {
        auto* nobody = getpwnam("nobody");
        if (!nobody) throw std::runtime_error("dovecot peer: no user nobody for the mailboxes");
        // The ids are copied out at once because getpwnam may reuse its storage in the next call,
        // a few lines down.
        mail_uid_ = nobody->pw_uid;
        mail_gid_ = nobody->pw_gid;
    } else {
        mail_uid_ = geteuid();
        mail_gid_ = getegid();
    }
    // Null when user_name() fell back to a number; the group is then the process's own.
    auto* internal = getpwnam(internal_user.c_str());
    std::string dh = fs::exists("/usr/share/dovecot/dh.pem") ? "ssl_dh = </usr/share/dovecot/dh.pem" : "";
    std::map<std::string, std::string> values{
        {"DIR", dir_.string()},
        {"PORT", std::to_string(port_)},
        {"INTERNAL_USER", internal_user},
        {"INTERNAL_GROUP", internal ? group_name(internal->pw_gid) : group_name(getegid())},
        {"LOGIN_USER", login_user},
        {"MAIL_USER", std::to_string(mail_uid_)},
        {"MAIL_GROUP", std::to_string(mail_gid_)},
        {"SSL_DH", dh},
        {"INTROSPECTION_URL", introspection_url},
    };
    fs::path templates = VANTOR_DOVECOT_TEMPLATE_DIR;
    // The added text gets the same values as the template. Both streams close with their
    // statements, so the files are whole before start() runs dovecot.
    std::ofstream(dir_ / "dovecot.conf") << fill(read_file(templates / "dovecot.conf.in"), values)
                                         << fill(more_configuration, values);
    std::ofstream(dir_ / "oauth2.conf.ext") << fill(read_file(templates / "oauth2.conf.ext.in"), values);
    for (const char* sub : {"mail", "home"}) {
        fs::create_directories(dir_ / sub);
        // Without root this hands the folder to its present owner, which is allowed and changes
        // nothing.
        if (chown((dir_ / sub).c_str(), mail_uid_, mail_gid_) != 0) {
            throw std::runtime_error("dovecot peer: cannot hand the mail folder to the mail user");
        }
    }
}

// Returns once the port answers, so a client may connect straight away. Does nothing if a server
// is already running.
void DovecotPeer::start() {
    if (running()) return;
    auto out = dir_ / "dovecot.out";
    auto config = (dir_ / "dovecot.conf").string();
    pid_ = fork();
    if (pid_ == 0) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // a crashed test leaves no server behind
        // With -F dovecot stays in the foreground, so pid_ is the server itself and stop() can
        // signal and reap it.
        execl(dovecot_.c_str(), dovecot_.c_str(), "-F", "-c", config.c_str(), nullptr);
        _exit(127);
    }
    if (pid_ < 0) throw std::runtime_error("dovecot peer: cannot start dovecot");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!accepts_connections(port_)) {
        int status = 0;
        // waitpid gives 0 while the child lives and its pid once it has exited, so a server that
        // rejects its configuration fails here at once rather than after ten seconds.
        if (waitpid(pid_, &status, WNOHANG) == pid_ || std::chrono::steady_clock::now() > deadline) {
            // Stopping first sets pid_ back to -1, so running() is false after the throw, and lets
            // the server finish writing the output quoted below.
            stop();
            throw std::runtime_error("dovecot peer: dovecot did not start:\n" + read_file(out) + log());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Safe to repeat: without a child it returns at once, so the destructor can follow an explicit
// stop().
void DovecotPeer::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Dovecot gives connected clients a while to go; a test does not wait that long.
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            // SIGKILL cannot be ignored, so this blocking wait ends, and it reaps the child so
            // that no zombie stays.
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
}

// Only the last folder changes owner, even if parents had to be created, so put() calls this from
// the outermost folder inwards. An existing folder is fine.
void DovecotPeer::make_mail_folder(const fs::path& folder) const {
    fs::create_directories(folder);
    if (chown(folder.c_str(), mail_uid_, mail_gid_) != 0) throw std::runtime_error("dovecot peer: cannot chown " + folder.string());
}

// A message in new/ carries no flags, so its file name gets no ":2," part.
void DovecotPeer::deliver(const std::string& user, const std::string& message) {
    put(user, "", message, "new", std::nullopt, std::nullopt);
}

void DovecotPeer::store(const std::string& user, const std::string& mailbox, const std::string& message,
                        const std::string& flags, std::time_t received) {
    put(user, mailbox, message, "cur", flags, received);
}

void DovecotPeer::put(const std::string& user, const std::string& mailbox, const std::string& message,
                      const char* sub, const std::optional<std::string>& flags, std::optional<std::time_t> received) {
    auto box = dir_ / "mail" / user;
    make_mail_folder(box);
    if (!mailbox.empty()) {
        // In maildir++ the inbox is the user's folder itself and other mailboxes are dotted
        // folders inside it: "Sent" is mail/<user>/.Sent.
        box /= "." + mailbox;
        make_mail_folder(box);
    }
    for (const char* folder : {"tmp", "new", "cur"}) make_mail_folder(box / folder);
    // For a message received at 1700000000 with flags "S", the third put by process 4242, the name
    // is "1700000000.vantor4242_3.localhost:2,S". The counter keeps names apart within one second.
    auto name = std::to_string(received.value_or(std::time(nullptr))) + ".vantor" + std::to_string(getpid()) + "_" +
                std::to_string(++delivered_) + ".localhost" + (flags ? ":2," + *flags : "");
    auto staged = box / "tmp" / name;
    std::ofstream(staged) << message;
    // Owner and time are set while the file is still in tmp/, because the server may read it as
    // soon as it is renamed.
    if (chown(staged.c_str(), mail_uid_, mail_gid_) != 0) throw std::runtime_error("dovecot peer: cannot chown message");
    if (received) {
        // Dovecot takes a message's arrival time from its file's.
        timespec times[2] = {{*received, 0}, {*received, 0}};
        utimensat(AT_FDCWD, staged.c_str(), times, 0);
    }
    fs::rename(staged, box / sub / name);  // appears whole, as maildir delivery requires
}

void DovecotPeer::kick(const std::string& user) {
    // Takes the doveadm of the same installation: /usr/sbin/dovecot leads to /usr/bin/doveadm. If
    // there is none, the bare name lets execvp search PATH. The -c option makes it address this
    // server and not one installed on the machine.
    auto doveadm = (fs::path(dovecot_).parent_path().parent_path() / "bin" / "doveadm").string();
    if (access(doveadm.c_str(), X_OK) != 0) doveadm = "doveadm";
    run({doveadm, "-c", (dir_ / "dovecot.conf").string(), "kick", user}, dir_ / "doveadm.log");
}

std::string DovecotPeer::log() const { return read_file(dir_ / "dovecot.log"); }

}  // namespace vantor::test
