// The peer bench_felt measures where Debian's package of it is installed (geary 43): an established GTK mail
// client reading the same mail as the client (the sample mailbox and the long thread) over IMAP from a dovecot on
// loopback, with a password login kept in the session's keyring, and measured by the same means: started pinned
// to the same two cores with its window the client's size, driven with XTest and timed on the screen.
#include "FeltPeer.h"

#include <libsecret/secret.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>

#include "DovecotPeer.h"

namespace fs = std::filesystem;

namespace bench::felt {

namespace {

constexpr const char* user = "demo@vantor.test";
constexpr const char* password = "felt-peer-password";

// Where IMAP shows a message of these labels, as Gmail's IMAP does: a mailbox for each label that is one (the
// inbox is ""), Archive for a message in none (Gmail's All Mail); maildir++ folders separate levels with dots.
std::vector<std::string> mailboxes_of(const vantor::testpeer::NewMessage& message,
                                      const std::map<std::string, std::string>& label_names) {
    static const std::map<std::string, std::string> system{
        {"INBOX", ""}, {"SENT", "Sent"}, {"DRAFT", "Drafts"}, {"TRASH", "Trash"}, {"SPAM", "Junk"}};
    std::vector<std::string> boxes;
    for (auto& label : message.label_ids) {
        if (auto it = system.find(label); it != system.end()) {
            boxes.push_back(it->second);
        } else if (auto named = label_names.find(label); named != label_names.end() && label.starts_with("Label_")) {
            std::string box = named->second;
            for (auto& c : box) c = c == '/' ? '.' : c;
            boxes.push_back(box);
        }
    }
    if (boxes.empty()) boxes.push_back("Archive");
    return boxes;
}

std::string flags_of(const vantor::testpeer::NewMessage& message) {
    auto has = [&](const char* label) {
        return std::find(message.label_ids.begin(), message.label_ids.end(), label) != message.label_ids.end();
    };
    std::string flags;
    if (has("DRAFT")) flags += 'D';
    if (has("STARRED")) flags += 'F';
    if (!has("UNREAD")) flags += 'S';
    return flags;
}

// A plain IMAP listener on loopback with a password login beside the test peer's own, and the special mailboxes
// named as a client looks for them.
std::string imap_configuration(int port) {
    return "\n# The password login of bench_felt's peer.\n"
           "ssl = yes\n"
           "disable_plaintext_auth = no\n"
           "auth_mechanisms = xoauth2 oauthbearer plain login\n"
           "passdb {\n  driver = static\n  mechanisms = plain login\n  args = password=" + std::string(password) + "\n}\n"
           "service imap-login {\n  inet_listener imap {\n    address = 127.0.0.1\n    port = " + std::to_string(port) +
           "\n  }\n}\n"
           "namespace inbox {\n  inbox = yes\n  separator = /\n"
           "  mailbox Sent {\n    special_use = \\Sent\n  }\n"
           "  mailbox Drafts {\n    special_use = \\Drafts\n  }\n"
           "  mailbox Trash {\n    special_use = \\Trash\n  }\n"
           "  mailbox Junk {\n    special_use = \\Junk\n  }\n"
           "  mailbox Archive {\n    special_use = \\Archive\n  }\n}\n";
}

void write_account(const fs::path& home, int imap_port, int smtp_port) {
    fs::path folder = home / ".config/geary/account_01";
    fs::create_directories(folder);
    auto service = [&](const char* group, int port, const char* credentials) {
        return std::string("[") + group + "]\nlogin=" + user + "\nremember_password=true\nhost=127.0.0.1\nport=" +
               std::to_string(port) + "\ntransport_security=none\ncredentials=" + credentials + "\n\n";
    };
    std::ofstream(folder / "geary.ini")
        << "[Metadata]\nversion=1\nstatus=enabled\n\n"
        << "[Account]\nordinal=1\nlabel=\nprefetch_days=-1\nsave_drafts=true\nsave_sent=true\n"
        << "sender_mailboxes=Demo User <" << user << ">;\nservice_provider=other\nuse_signature=false\nsignature=\n\n"
        << "[Folders]\n\n" << service("Incoming", imap_port, "custom") << service("Outgoing", smtp_port, "use-incoming");
    // Its settings in a key file (GSETTINGS_BACKEND=keyfile): the window the client's size, nothing left running
    // when it is closed.
    fs::create_directories(home / ".config/glib-2.0/settings");
    std::ofstream(home / ".config/glib-2.0/settings/keyfile") << "[org/gnome/Geary]\nmigrated-config=true\n"
                                                                 "run-in-background=false\nwindow-maximize=false\n";
}

void set_window_size(const fs::path& home, int width, int height) {
    std::ofstream(home / ".config/glib-2.0/settings/keyfile", std::ios::app)
        << "window-width=" << width << "\nwindow-height=" << height << "\n";
}

bool store_password() {
    const SecretSchema* schema = secret_schema_new("org.gnome.Geary", SECRET_SCHEMA_NONE, "login",
                                                   SECRET_SCHEMA_ATTRIBUTE_STRING, "host",
                                                   SECRET_SCHEMA_ATTRIBUTE_STRING, "proto",
                                                   SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    bool stored = true;
    for (const char* proto : {"IMAP", "SMTP"}) {
        GError* error = nullptr;
        if (!secret_password_store_sync(schema, SECRET_COLLECTION_DEFAULT, "peer password", password, nullptr,
                                        &error, "login", user, "host", "127.0.0.1", "proto", proto, nullptr)) {
            std::fprintf(stderr, "peer: the password was not stored: %s\n", error ? error->message : "?");
            g_clear_error(&error);
            stored = false;
        }
    }
    secret_schema_unref(const_cast<SecretSchema*>(schema));
    return stored;
}

// Its window at 1900 x 600: the header bar over the folder list, the conversation list (rows of 85 px) and the
// conversation viewer.
Layout peer_layout(const ShownWindow& window) {
    Layout layout;
    layout.window = window;
    layout.list = window.box.at(306, 50, 649, window.box.height - 50);
    layout.reader = window.box.at(968, 50, window.box.width - 973, window.box.height - 50);
    layout.first_row_y = 43;
    layout.row_height = 85;
    layout.reply_modifiers = ScreenDriver::control;
    return layout;
}

// DISPLAY names another display for the life of the object.
class DisplaySwitch {
public:
    explicit DisplaySwitch(const std::string& name) {
        if (const char* display = std::getenv("DISPLAY")) saved_ = display;
        setenv("DISPLAY", name.c_str(), 1);
    }
    ~DisplaySwitch() {
        if (saved_) setenv("DISPLAY", saved_->c_str(), 1);
        else unsetenv("DISPLAY");
    }
    DisplaySwitch(const DisplaySwitch&) = delete;
    DisplaySwitch& operator=(const DisplaySwitch&) = delete;

private:
    std::optional<std::string> saved_;
};

}  // namespace

PeerDisplay::PeerDisplay() {
    int ready[2];
    if (pipe(ready) != 0) return;
    std::string fd = std::to_string(ready[1]);
    pid_ = fork();
    if (pid_ == 0) {
        close(ready[0]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    // Xvfb writes its display's number once it takes clients.
    pollfd wait{ready[0], POLLIN, 0};
    char number[16] = {};
    if (pid_ > 0 && poll(&wait, 1, 10000) == 1 && read(ready[0], number, sizeof number - 1) > 0)
        name_ = ":" + std::string(number, std::strcspn(number, "\n"));
    close(ready[0]);
}

PeerDisplay::~PeerDisplay() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

std::string peer_program() {
    const char* program = "/usr/bin/geary";
    return access(program, X_OK) == 0 ? program : "";
}

bool measure_peer(const PeerRun& run, Figures& figures) {
    if (run.display.empty()) return std::fprintf(stderr, "peer: no display of its own (Xvfb)\n"), false;
    DisplaySwitch display(run.display);
    ScreenDriver screen;
    if (!screen.available()) return std::fprintf(stderr, "peer: its display cannot be read\n"), false;
    const char* home_text = std::getenv("HOME");
    if (!home_text) return std::fprintf(stderr, "peer: no home\n"), false;
    fs::path home = home_text;
    int imap_port = vantor::test::DovecotPeer::free_port();
    std::optional<vantor::test::DovecotPeer> dovecot;
    try {
        // Its XOAUTH2 half is never asked: the peer logs in with the password.
        dovecot.emplace("http://127.0.0.1:9/introspect", imap_configuration(imap_port));
        for (auto& message : run.messages) {
            std::time_t received = message.internal_date_ms.value_or(0) / 1000;
            for (auto& box : mailboxes_of(message, run.label_names))
                dovecot->store(user, box, message.rfc822, flags_of(message), received);
        }
        std::printf("peer: %zu messages in dovecot on port %d\n", run.messages.size(), imap_port);
    } catch (const std::exception& error) {
        return std::fprintf(stderr, "peer: no mail server: %s\n", error.what()), false;
    }
    write_account(home, imap_port, vantor::test::DovecotPeer::free_port());
    set_window_size(home, run.width, run.height);
    if (!store_password()) return false;
    std::vector<std::string> command{"env", "GSETTINGS_BACKEND=keyfile", peer_program()};

    // The first start reads the mail; then it is measured once its list is drawn and its work is done.
    pid_t peer = run.start(command);
    std::optional<ShownWindow> window;
    if (!wait_until([&] { return (window = largest_window(screen, peer)).has_value(); }, 30s)) {
        run.stop(peer);
        return std::fprintf(stderr, "peer: no window\n%s\n", dovecot->log().c_str()), false;
    }
    Layout layout = peer_layout(*window);
    wait_still(screen, layout.window.box, run.settled, 60s);
    save_picture(screen, "peer-settled");
    std::printf("peer: process %d, window %dx%d at %d,%d; idle for %lld s once quiet\n", peer, window->box.width,
                window->box.height, window->box.x, window->box.y, static_cast<long long>(run.idle.count()));
    std::fflush(stdout);
    // Its composer opens inside the main window and Escape closes it (a typed one is discarded with a notice that
    // offers to undo it); it is gone once the viewer has no blinking caret for longer than a blink.
    layout.close_in_place = [&] {
        screen.key(XK_Escape);
        wait_still(screen, layout.reader, 1500ms, 10s);
    };
    auto top_row = [&] {
        Box first = layout.row(0);
        screen.click(first.center_x(), first.center_y());
        wait_still(screen, layout.reader, 500ms, 10s);
    };
    if (!std::getenv("VANTOR_FELT_START_ONLY"))
        measure(screen, peer, layout, run.idle, figures, top_row, [] { return std::size_t(0); });
    save_picture(screen, "peer-measured");
    run.stop(peer);
    if (!std::getenv("VANTOR_FELT_IDLE_ONLY")) {
        auto started = warm_starts(screen, layout.list, 3, [&] { return run.start(command); }, run.stop);
        figures.warm = started.done_ms;
        figures.warm_first = started.first_ms;
    }
    return true;
}

}  // namespace bench::felt
