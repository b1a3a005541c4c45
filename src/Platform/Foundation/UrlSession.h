#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantor {

// Raw bytes of a request or reply body (not necessarily text).
using UrlBody = std::string;
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Where a redirect may lead. `follow`: to https, or to plain http on a loopback host when the request itself
// went to one (a services setting pointing at the test server); a credential header never goes to another
// origin. `none`: a redirect fails the exchange (the calls that carry a sign-in code or a token).
enum class UrlRedirects { follow, none };

struct UrlRequest {
    static constexpr double default_timeout_seconds = 60;

    UrlRequest() = default;
    explicit UrlRequest(std::string url, std::string method = "GET", HttpHeaders headers = {}, UrlBody body = {})
        : url(std::move(url)), method(std::move(method)), headers(std::move(headers)), body(std::move(body)) {}

    std::string url;
    std::string method = "GET";
    HttpHeaders headers;
    UrlBody body;
    // How long the exchange may stay idle (no connection, no bytes moving) before it fails.
    double timeout_seconds = default_timeout_seconds;
    // A reply body larger than this fails the exchange (curl's write error); 0 sets no limit.
    std::size_t max_body_bytes = 0;
    // For a request that must not run twice (a send): it goes over a new connection, closed afterwards, so the
    // transport never sends it again by itself when a kept-alive connection turns out dead. A connection that
    // drops after the body went is then the caller's failure to see.
    bool fresh_connection = false;
    UrlRedirects redirects = UrlRedirects::follow;

    // Whether a redirect of this request may go to `target` (an absolute URL).
    bool may_redirect_to(std::string_view target) const;
};

struct UrlResponse {
    long status = 0;
    HttpHeaders headers;    // those of the final reply, after redirects
    std::string final_url;  // the URL that answered, after redirects

    // The first header of that name, compared without case.
    std::optional<std::string> header(std::string_view name) const;
};

// A transport failure. Foundation cannot name the core's error type, so the session reports this plain value
// and the operations above convert it.
struct UrlSessionError {
    static constexpr std::string_view domain_name = "URLSession";
    static constexpr long cancelled_code = -999;
    // A redirect the request may not follow: nothing was sent to where it pointed.
    static constexpr long redirect_refused_code = -1010;

    std::string domain{domain_name};
    long code = 0;  // curl's code, or cancelled_code
    std::string text;

    bool is_cancelled() const { return code == cancelled_code; }
};

// Runs on the session's own thread, exactly once per task.
using UrlTaskCompletion = std::function<void(std::optional<UrlBody> body, std::optional<UrlResponse> response,
                                             std::optional<UrlSessionError> error)>;

class UrlSession;
struct UrlSessionCore;

// One exchange. Created suspended; resume() sends it; cancel() stops it and completes it with a cancellation
// error unless it has completed already. Both may be called from any thread, any number of times.
class UrlSessionTask : public std::enable_shared_from_this<UrlSessionTask> {
public:
    UrlSessionTask(std::weak_ptr<UrlSessionCore> core, UrlRequest request, UrlTaskCompletion completion);
    UrlSessionTask(const UrlSessionTask&) = delete;
    UrlSessionTask& operator=(const UrlSessionTask&) = delete;

    void resume();
    void cancel();
    const UrlRequest& request() const { return request_; }
    bool is_completed() const { return completed_.load(); }

private:
    friend struct UrlSessionCore;
    void complete(std::optional<UrlBody> body, std::optional<UrlResponse> response,
                  std::optional<UrlSessionError> error);

    std::weak_ptr<UrlSessionCore> core_;
    const UrlRequest request_;
    UrlTaskCompletion completion_;  // only the session thread touches it after creation
    std::atomic<bool> resumed_{false};
    std::atomic<bool> cancel_requested_{false};
    std::atomic<bool> completed_{false};
};

// HTTP(S) exchanges over libcurl: one multi handle (so connections are reused) driven by one thread of the
// session, on which every completion runs. TLS peers are always verified; only http and https are spoken;
// redirects are followed as the request's `redirects` allows; no proxy is taken from the environment.
class UrlSession {
public:
    UrlSession();
    ~UrlSession();  // completes every unfinished task with a cancellation error, then stops the thread
    UrlSession(const UrlSession&) = delete;
    UrlSession& operator=(const UrlSession&) = delete;

    // The process-wide session; it lives until the process ends.
    static UrlSession& shared();

    std::shared_ptr<UrlSessionTask> data_task(UrlRequest request, UrlTaskCompletion completion);
    bool is_session_thread() const;

private:
    std::shared_ptr<UrlSessionCore> core_;
};

}  // namespace vantor
