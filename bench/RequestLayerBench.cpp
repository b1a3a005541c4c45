// The request layer against the Gmail test server: a listing (messages.list, 500 a page) of a generated
// 5,000-message mailbox and the "full" fetch of every listed message in batches of 100, as a first
// synchronisation does, with quota pacing off; against a plain HTTP client in the same process (libcurl) making
// the same requests to the same server and parsing the JSON of each reply. Then the full fetch of fewer
// messages paced to the account's quota as the client runs it, against the quota's floor (5 units a message
// at 250 units a second). The server runs in a child process, so the figures are the client's alone.
//   bench_request_layer [messages] [batches in flight] [messages paced]
#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "GmailTestServer.h"
#include "Platform/Google/AccountAuthorizer.h"
#include "Platform/Google/GmailQuota.h"
#include "Platform/Google/GmailRequests.h"
#include "Platform/Google/GoogleRestClient.h"
#include "Platform/Google/OAuthClient.h"

namespace {

using namespace vantor;
using Clock = std::chrono::steady_clock;
constexpr const char* kAccount = "bench@vantor.test";

// The child: a server with the mailbox, answering until the parent closes the pipe.
[[noreturn]] void serve(int messages, int to_parent, int from_parent) {
    testpeer::ServerOptions options;
    options.quota_enabled = false;
    testpeer::GmailTestServer server(options);
    auto folder = std::filesystem::temp_directory_path() / ("vantor-bench-mailbox-" + std::to_string(::getpid()));
    testpeer::GmailTestServer::generate_mailbox(folder, static_cast<std::size_t>(messages));
    server.load_mailbox(folder);
    std::filesystem::remove_all(folder);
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

// The plain client: libcurl with one keep-alive handle per request in flight, nlohmann for the JSON.
class PlainClient {
public:
    PlainClient(int port, const std::string& token, int in_flight)
        : base_("http://127.0.0.1:" + std::to_string(port)), authorization_("Authorization: Bearer " + token) {
        for (int k = 0; k < in_flight; ++k) handles_.push_back(curl_easy_init());
    }
    ~PlainClient() {
        for (CURL* handle : handles_) curl_easy_cleanup(handle);
    }
    PlainClient(const PlainClient&) = delete;
    PlainClient& operator=(const PlainClient&) = delete;

    std::vector<std::string> list() {
        std::vector<std::string> ids;
        std::string token;
        do {
            std::string path = "/gmail/v1/users/me/messages?maxResults=500";
            if (!token.empty()) path += "&pageToken=" + token;
            auto reply = request(handles_[0], path, {}, {});
            if (!reply) return {};
            auto page = nlohmann::json::parse(reply->body);
            for (auto& entry : page.value("messages", nlohmann::json::array())) ids.push_back(entry.value("id", ""));
            token = page.value("nextPageToken", "");
        } while (!token.empty());
        return ids;
    }

    // The same batches of 100, as many in flight; the number of messages fetched.
    std::size_t fetch(const std::vector<std::string>& ids) {
        std::size_t fetched = 0, next = 0;
        while (next < ids.size()) {
            std::vector<std::future<std::size_t>> waiting;
            for (std::size_t k = 0; k < handles_.size() && next < ids.size(); ++k) {
                std::vector<std::string> batch(ids.begin() + static_cast<long>(next),
                                               ids.begin() + static_cast<long>(std::min(ids.size(), next + 100)));
                next += batch.size();
                waiting.push_back(std::async(std::launch::async, [this, k, batch = std::move(batch)] {
                    return fetch_batch(handles_[k], batch);
                }));
            }
            for (auto& w : waiting) fetched += w.get();
        }
        return fetched;
    }

private:
    struct Reply {
        std::string body, content_type;
    };

    static std::size_t append(char* data, std::size_t size, std::size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
    }

    // A GET (no body) or a POST of body; the reply when it is a 200.
    std::optional<Reply> request(CURL* handle, const std::string& path, const std::string& body,
                                 const std::string& content_type) {
        Reply reply;
        curl_slist* headers = curl_slist_append(nullptr, authorization_.c_str());
        if (!content_type.empty()) headers = curl_slist_append(headers, ("Content-Type: " + content_type).c_str());
        curl_easy_setopt(handle, CURLOPT_URL, (base_ + path).c_str());
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply.body);
        if (body.empty()) {
            curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        } else {
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        }
        CURLcode code = curl_easy_perform(handle);
        curl_slist_free_all(headers);
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        if (code != CURLE_OK || status != 200) return std::nullopt;
        char* type = nullptr;
        curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &type);
        if (type) reply.content_type = type;
        return reply;
    }

    // One batch request of messages.get calls; the messages parsed out of the multipart reply.
    std::size_t fetch_batch(CURL* handle, const std::vector<std::string>& ids) {
        const std::string sent_boundary = "batch_plain";
        std::string body;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            body += "--" + sent_boundary + "\r\nContent-Type: application/http\r\nContent-Transfer-Encoding: binary\r\n"
                    "Content-ID: <item-" + std::to_string(i) + ">\r\n\r\nGET /gmail/v1/users/me/messages/" + ids[i] +
                    "?format=full HTTP/1.1\r\n\r\n\r\n";
        }
        body += "--" + sent_boundary + "--\r\n";
        auto reply = request(handle, "/batch/gmail/v1", body, "multipart/mixed; boundary=" + sent_boundary);
        if (!reply) return 0;
        auto at = reply->content_type.find("boundary=");
        if (at == std::string::npos) return 0;
        std::string boundary = reply->content_type.substr(at + 9);
        if (boundary.size() >= 2 && boundary.front() == '"') boundary = boundary.substr(1, boundary.size() - 2);
        const std::string delimiter = "\r\n--" + boundary;
        const std::string& text = reply->body;
        std::size_t parsed = 0;
        // Each part: its own headers, the inner response's status line and headers, then the message.
        for (std::size_t part = text.find("--" + boundary); part != std::string::npos;) {
            std::size_t next = text.find(delimiter, part + delimiter.size());
            std::size_t headers_end = text.find("\r\n\r\n", part);
            std::size_t message = headers_end == std::string::npos ? headers_end : text.find("\r\n\r\n", headers_end + 4);
            if (message != std::string::npos && next != std::string::npos && message < next) {
                auto json = nlohmann::json::parse(text.begin() + static_cast<long>(message) + 4,
                                                  text.begin() + static_cast<long>(next), nullptr, false);
                if (!json.is_discarded() && json.contains("payload")) ++parsed;
            }
            part = next;
        }
        return parsed;
    }

    std::string base_, authorization_;
    std::vector<CURL*> handles_;
};

}  // namespace

int main(int argc, char** argv) {
    int messages = argc > 1 ? std::atoi(argv[1]) : 5000;
    int in_flight = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
    int paced_messages = argc > 3 ? std::max(1, std::atoi(argv[3])) : 500;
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
    long rss_before = bench::peak_rss_kib();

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
    // The layer alone: a pacer no call ever waits for.
    auto unpaced = GoogleRestClient::make(authorizer, settings.gmail_base_url, settings.gmail_batch_url());
    unpaced->use_quota_pacer(QuotaPacer::make(1'000'000'000));
    auto paced = GoogleRestClient::make(authorizer, settings.gmail_base_url, settings.gmail_batch_url());
    auto client = unpaced;

    // The listing: every page of the mailbox.
    std::string list_error;
    auto list = [&] {
        auto request = gmail::messages_list({});
        set_page(request, std::nullopt, 500);
        Waiter<std::expected<GoogleResponse, GoogleError>> listed;
        client->execute_all_pages(std::move(request), listed.handler(), {}, 1000);
        auto listing = listed.get();
        std::vector<std::string> ids;
        if (!listing) {
            list_error = listing.error().error.text();
            return ids;
        }
        for (auto& entry : listing->json.value("messages", nlohmann::json::array())) ids.push_back(entry.value("id", ""));
        return ids;
    };

    // The full fetch: batches of 100, a few in flight as the refresh queues run them.
    long long fetched = 0, failed = 0, bytes = 0;
    auto fetch = [&](const std::vector<std::string>& ids) {
        fetched = failed = bytes = 0;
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
                for (auto& [id, reply] : result->successes) {
                    bytes += static_cast<long long>(reply.json().value("sizeEstimate", 0));
                }
            }
        }
    };

    // One pass of the request layer alone, for its memory and to check that everything arrives.
    auto ids = list();
    if (ids.empty()) {
        std::fprintf(stderr, "listing failed: %s\n", list_error.c_str());
        return 1;
    }
    fetch(ids);
    long rss_peak = bench::peak_rss_kib();
    long long first_fetched = fetched, first_failed = failed;

    PlainClient plain(port, access, in_flight);
    std::size_t plain_listed = 0, plain_fetched = 0;
    auto listing = bench::compare(3, [&] { ids = list(); }, [&] { plain_listed = plain.list().size(); });
    double n = static_cast<double>(ids.size());
    std::printf("messages in the mailbox %d; the plain client listed %zu\n", messages, plain_listed);
    bench::print("listing, 500 a page", n, listing, 1.5);
    auto full = bench::compare(2, [&] { fetch(ids); }, [&] { plain_fetched = plain.fetch(ids); });
    bench::print("full fetch, batches of 100, " + std::to_string(in_flight) + " in flight", n, full, 1.5);
    std::printf("fetched %lld messages (%lld failed, %.1f MB), the plain client %zu; client peak memory %.1f MiB "
                "(%.1f MiB before the first request)\n",
                first_fetched, first_failed, bytes / 1e6, plain_fetched, rss_peak / 1024.0, rss_before / 1024.0);
    std::fflush(stdout);
    bool complete = first_failed == 0 && failed == 0 && static_cast<int>(ids.size()) == messages &&
                    plain_listed == ids.size() && plain_fetched == ids.size();

    // Paced as the client runs: the baseline is the quota's floor, the time the units take at 250 a second.
    std::vector<std::string> some(ids.begin(), ids.begin() + std::min<std::ptrdiff_t>(paced_messages, std::ssize(ids)));
    client = paced;
    double paced_seconds = bench::seconds_of([&] { fetch(some); });
    complete = complete && fetched == std::ssize(some) && failed == 0;
    double units = static_cast<double>(some.size()) * gmail_quota::units(gmail::messages_get(some.front(), "full"));
    bench::Comparison to_floor{paced_seconds, units / gmail_quota::units_per_second};
    std::printf("paced: %zu messages, %.0f units; the baseline is the quota's floor\n", some.size(), units);
    bench::print("full fetch paced to the quota", static_cast<double>(some.size()), to_floor, 1.2);

    close(down[1]);
    waitpid(child, nullptr, 0);
    return complete ? 0 : 1;
}
