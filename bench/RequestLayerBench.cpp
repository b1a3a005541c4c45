// The request layer against the Gmail test server: a 10,000-message listing (messages.list, 500 a page) and
// the "full" fetch of every listed message in batches of 100, as a first synchronisation does. Reports
// messages per second for each and the client's peak memory. The server runs in a child process, so the
// figures are the client's alone.
//   bench_request_layer [messages] [batches in flight]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "GmailTestServer.h"
#include "Platform/Google/AccountAuthorizer.h"
#include "Platform/Google/GmailRequests.h"
#include "Platform/Google/GoogleRestClient.h"
#include "Platform/Google/OAuthClient.h"

namespace {

using namespace vantor;
using Clock = std::chrono::steady_clock;
constexpr const char* kAccount = "bench@vantor.test";

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A message of a few kilobytes with a plain and an HTML part, as most mail is.
std::string message_text(int n) {
    std::string body;
    for (int line = 0; line < 30; ++line) body += "Line " + std::to_string(line) + " of message " + std::to_string(n) + ": some words to read.\r\n";
    return "From: Sender " + std::to_string(n % 97) + " <s" + std::to_string(n % 97) + "@vantor.test>\r\n"
           "To: " + kAccount + "\r\nSubject: Message " + std::to_string(n) + "\r\n"
           "Message-ID: <bench-" + std::to_string(n) + "@vantor.test>\r\n"
           "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n"
           "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body +
           "--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body><p>" + body + "</p></body></html>\r\n--b--\r\n";
}

// The child: a server with the mailbox, answering until the parent closes the pipe.
[[noreturn]] void serve(int messages, int to_parent, int from_parent) {
    testpeer::ServerOptions options;
    options.quota_enabled = false;
    testpeer::GmailTestServer server(options);
    server.add_account(kAccount, "Bench User");
    for (int n = 0; n < messages; ++n) {
        testpeer::NewMessage message;
        message.rfc822 = message_text(n);
        message.label_ids = {"INBOX"};
        message.internal_date_ms = 1704103200000LL + n * 1000LL;
        server.add_message(kAccount, message);
    }
    server.start();
    auto tokens = server.issue_tokens(kAccount);
    std::string line = std::to_string(server.port()) + " " + tokens.access_token + " " + tokens.refresh_token + "\n";
    if (write(to_parent, line.data(), line.size()) < 0) std::_Exit(1);
    char ignored;
    while (read(from_parent, &ignored, 1) > 0) {
    }
    server.stop();
    std::_Exit(0);
}

template <class T>
class Waiter {
public:
    std::function<void(T)> handler() {
        return [this](T value) {
            std::lock_guard lock(mutex_);
            value_.emplace(std::move(value));
            ready_.notify_all();
        };
    }
    T get() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return value_.has_value(); });
        return std::move(*value_);
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<T> value_;
};

}  // namespace

int main(int argc, char** argv) {
    int messages = argc > 1 ? std::atoi(argv[1]) : 10000;
    int in_flight = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) return 1;
    pid_t child = fork();
    if (child == 0) {
        close(up[0]);
        close(down[1]);
        serve(messages, up[1], down[0]);
    }
    close(up[1]);
    close(down[0]);
    std::string line;
    char c;
    while (read(up[0], &c, 1) == 1 && c != '\n') line += c;
    int port = 0;
    char access[512], refresh[512];
    if (std::sscanf(line.c_str(), "%d %511s %511s", &port, access, refresh) != 3) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    long rss_before = peak_rss_kib();

    GoogleSettings settings;
    std::string base = "http://127.0.0.1:" + std::to_string(port);
    settings.gmail_base_url = base;
    settings.token_url = base + "/token";
    settings.client_id = "bench-client";
    AuthState state;
    state.access_token = access;
    state.refresh_token = refresh;
    state.expires_at = AuthState::Clock::now() + std::chrono::hours(1);
    auto authorizer = AccountAuthorizer::make("bench", state, std::make_shared<OAuthClient>(settings), nullptr);
    auto client = GoogleRestClient::make(authorizer, settings.gmail_base_url, settings.gmail_batch_url());

    // The listing: every page of the inbox.
    auto list_start = Clock::now();
    auto request = gmail::messages_list({});
    set_page(request, std::nullopt, 500);
    Waiter<std::expected<GoogleResponse, GoogleError>> listed;
    client->execute_all_pages(std::move(request), listed.handler(), {}, 1000);
    auto listing = listed.get();
    double list_seconds = std::chrono::duration<double>(Clock::now() - list_start).count();
    if (!listing) {
        std::fprintf(stderr, "listing failed: %s\n", listing.error().error.text().c_str());
        return 1;
    }
    std::vector<std::string> ids;
    for (auto& entry : listing->json.value("messages", nlohmann::json::array())) ids.push_back(entry.value("id", ""));

    // The full fetch: batches of 100, a few in flight as the refresh queues run them.
    auto fetch_start = Clock::now();
    std::atomic<long long> fetched{0}, failed{0}, bytes{0};
    std::size_t next = 0;
    while (next < ids.size()) {
        std::vector<std::unique_ptr<Waiter<std::expected<BatchResult, GoogleError>>>> waiting;
        for (int k = 0; k < in_flight && next < ids.size(); ++k) {
            std::vector<GoogleRequest> calls;
            for (; calls.size() < 100 && next < ids.size(); ++next) calls.push_back(gmail::messages_get(ids[next], "full"));
            waiting.push_back(std::make_unique<Waiter<std::expected<BatchResult, GoogleError>>>());
            client->execute_batch(std::move(calls), waiting.back()->handler());
        }
        for (auto& waiter : waiting) {
            auto result = waiter->get();
            if (!result) {
                failed += 100;
                continue;
            }
            fetched += static_cast<long long>(result->successes.size());
            failed += static_cast<long long>(result->failures.size());
            for (auto& [id, json] : result->successes) bytes += static_cast<long long>(json.value("sizeEstimate", 0));
        }
    }
    double fetch_seconds = std::chrono::duration<double>(Clock::now() - fetch_start).count();
    long rss_peak = peak_rss_kib();

    close(down[1]);
    waitpid(child, nullptr, 0);

    std::printf("messages in the mailbox   %d\n", messages);
    std::printf("listing                   %zu ids in %.2f s: %.0f messages/s\n", ids.size(), list_seconds,
                ids.size() / list_seconds);
    std::printf("full fetch                %lld messages (%lld failed, %.1f MB) in %.2f s: %.0f messages/s "
                "(batches of 100, %d in flight)\n",
                fetched.load(), failed.load(), bytes.load() / 1e6, fetch_seconds, fetched.load() / fetch_seconds,
                in_flight);
    std::printf("client peak memory        %.1f MiB (%.1f MiB before the first request)\n", rss_peak / 1024.0,
                rss_before / 1024.0);
    return failed.load() == 0 && static_cast<int>(ids.size()) == messages ? 0 : 1;
}
