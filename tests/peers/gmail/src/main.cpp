// gmail-test-server: serves a mailbox folder on a loopback port until it is killed.
#include "GmailTestServer.h"

#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

// The handler and the wait loop in main share this flag. A signal handler may portably do little
// more than write a volatile sig_atomic_t, so the shutdown work itself stays in main.
volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

void usage() {
    std::cerr << "usage: gmail-test-server [--port N] [--mailbox DIR] [--print-port] [--port-file FILE]\n"
                 "                         [--client-id ID] [--token-lifetime SECONDS] [--no-quota]\n"
                 "                         [--history-window SECONDS] [--concurrent-limit N] [--withhold-scope SCOPE]...\n"
                 "                         [--generate N [--out DIR]]\n"
                 "  --generate N  serves (or with --out only writes) a deterministic mailbox of N messages\n";
}

}  // namespace

// Runs in a fixed order: options, optional generation, loading, pictures, start, publishing the
// port, waiting. Returns 2 for bad usage, 1 when generating, loading or listening fails, and 0
// after help, a write-only run or a stop by signal.
int main(int argc, char** argv) {
    vantor::testpeer::ServerOptions options;
    std::filesystem::path mailbox = vantor::testpeer::GmailTestServer::sample_mailbox();
    bool print_port = false;
    // -1 means that no generation was asked for. 0 is a real request, so --generate 0 still enters
    // the block below.
    long generate = -1;
    std::filesystem::path generate_out;
    std::string port_file;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the value of the current option by moving i onto it, so the loop's own ++i lands
        // on the following option. With "--port 8080" at 1 and 2, i becomes 2 here and the loop
        // goes on at 3.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--port") options.port = std::stoi(next());
        else if (a == "--mailbox") mailbox = next();
        else if (a == "--print-port") print_port = true;
        else if (a == "--port-file") port_file = next();
        else if (a == "--client-id") options.client_id = next();
        else if (a == "--token-lifetime") options.token_lifetime = std::chrono::seconds(std::stoi(next()));
        else if (a == "--no-quota") options.quota_enabled = false;
        else if (a == "--history-window") options.history_window = std::chrono::seconds(std::stol(next()));
        else if (a == "--concurrent-limit") options.max_concurrent_requests_per_user = std::stoi(next());
        else if (a == "--withhold-scope") options.withheld_scopes.push_back(next());
        else if (a == "--generate") generate = std::stol(next());
        else if (a == "--out") generate_out = next();
        else if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else {
            usage();
            return 2;
        }
    }

    if (generate >= 0) {
        bool serve = generate_out.empty();
        // The process id in the name keeps servers that run at the same time out of each other's
        // folder.
        if (serve) generate_out = std::filesystem::temp_directory_path() / ("gmail-test-server-" + std::to_string(getpid()));
        try {
            vantor::testpeer::GmailTestServer::generate_mailbox(generate_out, std::size_t(generate));
        } catch (const std::exception& e) {
            std::cerr << "gmail-test-server: " << e.what() << "\n";
            return 1;
        }
        if (!serve) {
            std::cerr << "gmail-test-server: wrote " << generate << " messages to " << generate_out.string() << "\n";
            return 0;
        }
        // A generated mailbox replaces the one from --mailbox, whatever the order of the two
        // options.
        mailbox = generate_out;
    }

    vantor::testpeer::GmailTestServer server(options);
    try {
        server.load_mailbox(mailbox);
    } catch (const std::exception& e) {
        std::cerr << "gmail-test-server: " << e.what() << "\n";
        return 1;
    }
    // Pictures for a few senders of the samples, so that the demo's avatars come from here.
    using Server = vantor::testpeer::GmailTestServer;
    server.set_gravatar_picture("bob@builders.example", Server::square_png(64, 0xe0, 0x8a, 0x1e));
    server.set_gravatar_picture("ines@example.pt", Server::square_png(64, 0x2e, 0x8b, 0x57));
    server.set_storage_icon("forum.example", Server::square_png(64, 0x4a, 0x6f, 0xd8));
    // The demo's accounts have no profile picture of their own: each shows its initials.
    for (const auto& account : server.accounts()) server.set_account_picture(account, "");
    if (!server.start()) {
        std::cerr << "gmail-test-server: cannot listen on 127.0.0.1:" << options.port << "\n";
        return 1;
    }
    // The port is read back from the started server. It is the only thing main writes to stdout,
    // and endl flushes it at once for a parent process that reads through a pipe.
    if (print_port) std::cout << server.port() << std::endl;
    if (!port_file.empty()) {
        // Write then rename, so a reader never sees a half-written file.
        std::string tmp = port_file + ".tmp";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the rename.
        std::ofstream(tmp) << server.port() << "\n";
        std::filesystem::rename(tmp, port_file);
    }
    std::cerr << "gmail-test-server: " << server.base_url() << " serving";
    for (const auto& a : server.accounts()) std::cerr << " " << a;
    std::cerr << std::endl;

    // Until these lines a signal ends the process by its default action. From here on it only sets
    // the flag, which the loop looks at about every 100 ms before the orderly stop.
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    while (!g_stop && server.is_running()) usleep(100 * 1000);
    server.stop();
    return 0;
}
