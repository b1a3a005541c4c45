#include "UrlSession.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

#include "Platform/Foundation/CResource.h"
#include "SharedObjects.h"
#include "UrlParts.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {

constexpr int kPollMilliseconds = 1000;
// With no exchange under way the thread sleeps until a command wakes it (curl_multi_wakeup), not every second.
constexpr int kIdlePollMilliseconds = 24 * 60 * 60 * 1000;
constexpr long kMaxRedirects = 10;
// Further exchanges with the same host wait for a free connection, as the platform's sessions do.
constexpr long kMaxConnectionsPerHost = 6;

UrlSessionError cancelled_error() {
    return UrlSessionError{std::string(UrlSessionError::domain_name), UrlSessionError::cancelled_code, "cancelled"};
}

UrlSessionError curl_error(CURLcode code, const char* detail) {
    std::string text = (detail && *detail) ? detail : curl_easy_strerror(code);
    return UrlSessionError{std::string(UrlSessionError::domain_name), static_cast<long>(code), std::move(text)};
}

UrlSessionError redirect_refused() {
    return UrlSessionError{std::string(UrlSessionError::domain_name), UrlSessionError::redirect_refused_code,
                           N_("The server sent the request to another address, which was not followed: nothing was "
                              "sent there")};
}

bool is_redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// RFC 9110 token characters: what a method or a header name may hold, so neither can smuggle in a new line.
bool is_token(std::string_view text) {
    static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || extra.find(c) != std::string_view::npos;
    });
}

bool is_safe_header_value(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Headers that prove who the caller is: they go only to the origin the request was made for.
bool is_credential_header(std::string_view name) {
    return equals_ignoring_case(name, "Authorization") || equals_ignoring_case(name, "Proxy-Authorization") ||
           equals_ignoring_case(name, "Cookie");
}

bool is_body_header(std::string_view name) {
    return equals_ignoring_case(name, "Content-Type") || equals_ignoring_case(name, "Content-Length");
}

// The request a redirect leads to: the same, or a GET without a body where HTTP turns the method into one
// (303, or 301 and 302 after a POST), without the credentials when it leaves the original's origin.
UrlRequest redirected_request(const UrlRequest& original, const UrlRequest& current, long status, std::string target) {
    UrlRequest next = current;
    next.url = std::move(target);
    if ((status == 303 && next.method != "HEAD") || ((status == 301 || status == 302) && next.method == "POST")) {
        next.method = "GET";
        next.body.clear();
        std::erase_if(next.headers, [](const auto& header) { return is_body_header(header.first); });
    }
    auto from = split_url(original.url);
    auto to = split_url(next.url);
    if (!from || !to || !from->same_origin(*to)) {
        std::erase_if(next.headers, [](const auto& header) { return is_credential_header(header.first); });
    }
    return next;
}

}  // namespace

bool UrlRequest::may_redirect_to(std::string_view target) const {
    if (redirects == UrlRedirects::none) return false;
    auto to = split_url(target);
    if (!to) return false;
    if (to->scheme == "https") return true;
    // Plain http only between loopback hosts, where the settings themselves sent the request.
    auto from = split_url(url);
    return to->scheme == "http" && is_loopback_host(to->host) && from && from->scheme == "http" &&
           is_loopback_host(from->host);
}

std::optional<std::string> UrlResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equals_ignoring_case(key, name)) return value;
    }
    return std::nullopt;
}

// One exchange in flight on the multi handle.
struct Transfer {
    std::shared_ptr<UrlSessionTask> task;
    UrlRequest request;  // this hop's: the task's own, or where redirects led it
    long redirects = 0;
    CResource<curl_slist, curl_slist_free_all> header_list;  // before easy: outlives the handle that reads it
    CResource<CURL, curl_easy_cleanup> easy;
    UrlBody body;
    HttpHeaders reply_headers;
    char error_buffer[CURL_ERROR_SIZE] = {};

    // Appending gives back the same list, or null (and the list untouched) when memory runs out: false then,
    // and the request must not go without the header (it may be the one that authorizes it).
    [[nodiscard]] bool add_header(const char* line) {
        curl_slist* grown = curl_slist_append(header_list.get(), line);
        if (!grown) return false;
        header_list.release();
        header_list.reset(grown);
        return true;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        auto* transfer = static_cast<Transfer*>(user);
        std::size_t limit = transfer->task->request().max_body_bytes;
        if (limit > 0 && transfer->body.size() + size * count > limit) return 0;  // stops the transfer
        transfer->body.append(data, size * count);
        return size * count;
    }

    static size_t on_header(char* data, size_t size, size_t count, void* user) {
        auto* transfer = static_cast<Transfer*>(user);
        std::string_view line(data, size * count);
        // Each reply (a redirect, a 100 Continue, the final one) starts with its status line.
        if (line.starts_with("HTTP/")) {
            transfer->reply_headers.clear();
        } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
            transfer->reply_headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                                 std::string(trim(line.substr(colon + 1))));
        }
        return size * count;
    }
};

struct UrlSessionCore {
    enum class CommandKind { start, cancel };
    struct Command {
        CommandKind kind;
        std::shared_ptr<UrlSessionTask> task;
    };

    CURLM* multi = nullptr;
    std::thread thread;
    std::thread::id thread_id;
    std::mutex mutex;
    std::vector<Command> commands;
    bool stopping = false;
    std::map<CURL*, std::unique_ptr<Transfer>> transfers;

    // Returns false when the session no longer takes work.
    bool post(CommandKind kind, std::shared_ptr<UrlSessionTask> task) {
        {
            std::lock_guard lock(mutex);
            if (stopping) return false;
            commands.push_back({kind, std::move(task)});
        }
        curl_multi_wakeup(multi);
        return true;
    }

    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        curl_multi_wakeup(multi);
        if (thread.joinable()) thread.join();
    }

    void run() {
        for (;;) {
            std::vector<Command> pending;
            bool stop_now;
            {
                std::lock_guard lock(mutex);
                pending.swap(commands);
                stop_now = stopping;
            }
            if (stop_now) {
                for (auto& command : pending) command.task->complete(std::nullopt, std::nullopt, cancelled_error());
                cancel_all_transfers();
                return;
            }
            for (auto& command : pending) {
                if (command.kind == CommandKind::start) {
                    start_transfer(command.task);
                } else {
                    cancel_transfer(command.task);
                }
            }
            int running = 0;
            curl_multi_perform(multi, &running);
            collect_finished();
            curl_multi_poll(multi, nullptr, 0, transfers.empty() ? kIdlePollMilliseconds : kPollMilliseconds, nullptr);
        }
    }

    void start_transfer(const std::shared_ptr<UrlSessionTask>& task, std::optional<UrlRequest> hop = std::nullopt,
                        long redirects = 0) {
        if (task->is_completed()) return;
        if (task->cancel_requested_.load()) {
            task->complete(std::nullopt, std::nullopt, cancelled_error());
            return;
        }
        auto transfer = std::make_unique<Transfer>();
        transfer->task = task;
        transfer->request = hop ? std::move(*hop) : task->request();
        transfer->redirects = redirects;
        if (auto failure = configure(*transfer, transfer->request)) {
            task->complete(std::nullopt, std::nullopt, std::move(failure));
            return;
        }
        CURL* easy = transfer->easy.get();
        if (CURLMcode added = curl_multi_add_handle(multi, easy); added != CURLM_OK) {
            task->complete(std::nullopt, std::nullopt,
                           UrlSessionError{std::string(UrlSessionError::domain_name), CURLE_FAILED_INIT,
                                           curl_multi_strerror(added)});
            return;
        }
        transfers.emplace(easy, std::move(transfer));
    }

    // Sets the exchange up; returns the failure when the request cannot be sent as it stands.
    static std::optional<UrlSessionError> configure(Transfer& transfer, const UrlRequest& request) {
        if (!is_token(request.method)) return curl_error(CURLE_BAD_FUNCTION_ARGUMENT, "invalid request method");
        for (const auto& [name, value] : request.headers) {
            if (!is_token(name) || !is_safe_header_value(value))
                return curl_error(CURLE_BAD_FUNCTION_ARGUMENT, "invalid request header");
            // "Name;" is curl's way to send a header with an empty value ("Name:" would remove it).
            std::string line = value.empty() ? name + ";" : name + ": " + value;
            if (!transfer.add_header(line.c_str())) return curl_error(CURLE_OUT_OF_MEMORY, "could not add a request header");
        }
        // No "Expect: 100-continue" round trip before bodies.
        if (!transfer.add_header("Expect:")) return curl_error(CURLE_OUT_OF_MEMORY, "could not add a request header");

        CURL* easy = curl_easy_init();
        if (!easy) return curl_error(CURLE_FAILED_INIT, nullptr);
        transfer.easy.reset(easy);

        CURLcode first_failure = CURLE_OK;
        auto set = [&](CURLoption option, auto value) {
            CURLcode code = curl_easy_setopt(easy, option, value);
            if (code != CURLE_OK && first_failure == CURLE_OK) first_failure = code;
        };
        set(CURLOPT_URL, request.url.c_str());
        set(CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are followed here, hop by hop, so each target is checked before anything goes to it.
        set(CURLOPT_FOLLOWLOCATION, 0L);
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_SSL_VERIFYHOST, 2L);
        set(CURLOPT_PROXY, "");
        set(CURLOPT_ACCEPT_ENCODING, "");
        set(CURLOPT_ERRORBUFFER, transfer.error_buffer);
        set(CURLOPT_WRITEFUNCTION, &Transfer::on_body);
        set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
        set(CURLOPT_HEADERFUNCTION, &Transfer::on_header);
        set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
        set(CURLOPT_HTTPHEADER, transfer.header_list.get());
        if (request.fresh_connection) {
            // libcurl re-sends a request by itself only on a reused connection.
            set(CURLOPT_FRESH_CONNECT, 1L);
            set(CURLOPT_FORBID_REUSE, 1L);
        }

        if (request.timeout_seconds > 0) {
            // An idle time-out: connecting, or no byte moving for that long, fails the exchange; a large
            // download that keeps moving is not cut off.
            set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout_seconds * 1000));
            set(CURLOPT_LOW_SPEED_LIMIT, 1L);
            set(CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(std::ceil(request.timeout_seconds))));
        }

        const std::string& method = request.method;
        if (method == "HEAD") {
            set(CURLOPT_NOBODY, 1L);
        } else if (method == "GET" && request.body.empty()) {
            set(CURLOPT_HTTPGET, 1L);
        } else {
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            set(CURLOPT_COPYPOSTFIELDS, request.body.data());
            if (method != "POST") set(CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        if (first_failure != CURLE_OK) return curl_error(first_failure, nullptr);
        return std::nullopt;
    }

    void cancel_transfer(const std::shared_ptr<UrlSessionTask>& task) {
        if (task->is_completed()) return;
        for (auto it = transfers.begin(); it != transfers.end(); ++it) {
            if (it->second->task == task) {
                curl_multi_remove_handle(multi, it->first);
                transfers.erase(it);
                break;
            }
        }
        task->complete(std::nullopt, std::nullopt, cancelled_error());
    }

    void cancel_all_transfers() {
        auto remaining = std::move(transfers);
        transfers.clear();
        for (auto& [easy, transfer] : remaining) {
            curl_multi_remove_handle(multi, easy);
            transfer->task->complete(std::nullopt, std::nullopt, cancelled_error());
        }
    }

    void collect_finished() {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            CURL* easy = message->easy_handle;
            CURLcode code = message->data.result;
            auto found = transfers.find(easy);
            if (found == transfers.end()) continue;
            std::unique_ptr<Transfer> transfer = std::move(found->second);
            transfers.erase(found);
            curl_multi_remove_handle(multi, easy);

            if (code != CURLE_OK) {
                auto error = curl_error(code, transfer->error_buffer);
                transfer->task->complete(std::nullopt, std::nullopt, std::move(error));
                continue;
            }
            UrlResponse response;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
            char* location = nullptr;
            curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
            if (is_redirect_status(response.status) && location) {
                follow_redirect(std::move(transfer), response.status, location);
                continue;
            }
            char* final_url = nullptr;
            curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &final_url);
            if (final_url) response.final_url = final_url;
            response.headers = std::move(transfer->reply_headers);
            auto task = std::move(transfer->task);
            auto body = std::move(transfer->body);
            transfer.reset();  // the connection goes back to the multi handle's cache before the completion runs
            task->complete(std::move(body), std::move(response), std::nullopt);
        }
    }

    // Sends the redirect's request, or completes the task with why it is not sent.
    void follow_redirect(std::unique_ptr<Transfer> transfer, long status, std::string target) {
        auto task = std::move(transfer->task);
        const UrlRequest& original = task->request();
        if (!original.may_redirect_to(target)) {
            transfer.reset();
            return task->complete(std::nullopt, std::nullopt, redirect_refused());
        }
        if (transfer->redirects >= kMaxRedirects) {
            transfer.reset();
            return task->complete(std::nullopt, std::nullopt, curl_error(CURLE_TOO_MANY_REDIRECTS, nullptr));
        }
        auto next = redirected_request(original, transfer->request, status, std::move(target));
        long redirects = transfer->redirects + 1;
        transfer.reset();
        start_transfer(task, std::move(next), redirects);
    }
};

UrlSessionTask::UrlSessionTask(std::weak_ptr<UrlSessionCore> core, UrlRequest request, UrlTaskCompletion completion)
    : core_(std::move(core)), request_(std::move(request)), completion_(std::move(completion)) {}

void UrlSessionTask::resume() {
    if (resumed_.exchange(true)) return;
    auto core = core_.lock();
    if (!core || !core->post(UrlSessionCore::CommandKind::start, shared_from_this())) {
        complete(std::nullopt, std::nullopt, cancelled_error());
    }
}

void UrlSessionTask::cancel() {
    if (cancel_requested_.exchange(true)) return;
    if (completed_.load()) return;
    auto core = core_.lock();
    if (!core || !core->post(UrlSessionCore::CommandKind::cancel, shared_from_this())) {
        complete(std::nullopt, std::nullopt, cancelled_error());
    }
}

void UrlSessionTask::complete(std::optional<UrlBody> body, std::optional<UrlResponse> response,
                              std::optional<UrlSessionError> error) {
    if (completed_.exchange(true)) return;
    // Released once run, so whatever the completion holds (an operation holding this task) is freed.
    auto completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) completion(std::move(body), std::move(response), std::move(error));
}

UrlSession::UrlSession() : core_(std::make_shared<UrlSessionCore>()) {
    global_init();
    core_->multi = curl_multi_init();
    curl_multi_setopt(core_->multi, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxConnectionsPerHost);
    core_->thread = std::thread([core = core_.get()] { core->run(); });
    core_->thread_id = core_->thread.get_id();
}

UrlSession::~UrlSession() {
    // Never destroy a session from one of its own completions: the thread cannot join itself.
    core_->stop();
    curl_multi_cleanup(core_->multi);
    core_->multi = nullptr;
}

UrlSession& UrlSession::shared() {
    return shared_object<UrlSession>();
}

std::shared_ptr<UrlSessionTask> UrlSession::data_task(UrlRequest request, UrlTaskCompletion completion) {
    return std::make_shared<UrlSessionTask>(core_, std::move(request), std::move(completion));
}

bool UrlSession::is_session_thread() const { return std::this_thread::get_id() == core_->thread_id; }

}  // namespace vantor
