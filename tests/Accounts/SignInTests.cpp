#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <future>
#include <mutex>
#include <thread>

#include "Accounts/SignIn/OAuthSignInSession.h"
#include "GmailTestServer.h"
#include "LoopbackHttpServer.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UrlSession.h"
#include "Platform/Google/GoogleSettings.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

// The listener answers on the main queue: waiting for what it leads to turns the main context.
template <class T>
bool arrives(std::future<T>& future, std::chrono::milliseconds limit) {
    return main_queue::spin_until([&] { return future.wait_for(0s) == std::future_status::ready; }, limit);
}

// A local client of the listener's port: the socket, or -1 when the connection is refused.
int connect_to(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void send_text(int fd, const std::string& text) {
    ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// Whether the listener has closed the connection, without waiting; what it sent is added to seen.
bool closed_by_listener(int fd, std::string* seen = nullptr) {
    char buffer[1024];
    for (;;) {
        auto n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            if (seen) seen->append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }
}

// An opener that only remembers the page it was given: the user never answers.
class SilentOpener : public BrowserOpener {
public:
    void open(const std::string& url, Done) override {
        std::lock_guard lock(mutex);
        opened = url;
    }
    std::mutex mutex;
    std::string opened;
};

// One server for the whole binary: stopping it waits for the session's kept-alive connections.
testpeer::GmailTestServer& shared_server() {
    static testpeer::GmailTestServer server;
    static bool started = [] {
        server.add_account("user@vantor.test", "User Name");
        return server.start();
    }();
    EXPECT_TRUE(started);
    return server;
}

class SignInTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.clear_requests();
        GoogleSettings settings = GoogleSettings::defaults();
        settings.authorization_url = server.base_url() + "/o/oauth2/v2/auth";
        settings.token_url = server.base_url() + "/token";
        settings.client_id = "test-client";
        oauth = std::make_shared<OAuthClient>(settings);
    }

    OAuthSignInSession::Options options(std::shared_ptr<BrowserOpener> opener,
                                        std::optional<std::string> hint = "user@vantor.test") {
        OAuthSignInSession::Options o;
        o.scopes = {"openid", "profile", "https://mail.google.com/"};
        o.login_hint = std::move(hint);
        o.oauth = oauth;
        o.opener = std::move(opener);
        return o;
    }

    // Starts a session and waits for its one completion.
    std::expected<AuthState, CVTError> sign_in(OAuthSignInSession::Options o,
                                               std::shared_ptr<OAuthSignInSession>* out = nullptr) {
        auto promise = std::make_shared<std::promise<std::expected<AuthState, CVTError>>>();
        auto future = promise->get_future();
        auto session = OAuthSignInSession::start(std::move(o), [promise](std::expected<AuthState, CVTError> outcome) {
            promise->set_value(std::move(outcome));
        });
        EXPECT_TRUE(session);
        if (!session) return std::unexpected(session.error());
        if (out) *out = *session;
        EXPECT_TRUE(arrives(future, 10s));
        return future.get();
    }

    // A session waiting for its redirect, and its completion to come.
    std::pair<std::shared_ptr<OAuthSignInSession>, std::future<std::expected<AuthState, CVTError>>> waiting(
        std::shared_ptr<SilentOpener> opener) {
        auto promise = std::make_shared<std::promise<std::expected<AuthState, CVTError>>>();
        auto future = promise->get_future();
        auto session = OAuthSignInSession::start(options(std::move(opener)),
                                                 [promise](auto outcome) { promise->set_value(std::move(outcome)); });
        return {session ? *session : nullptr, std::move(future)};
    }

    testpeer::GmailTestServer& server = shared_server();
    std::shared_ptr<OAuthClient> oauth;
};

TEST_F(SignInTest, TheRedirectToTheLoopbackListenerCompletesWithTokens) {
    auto outcome = sign_in(options(std::make_shared<FetchingBrowserOpener>()));
    ASSERT_TRUE(outcome) << outcome.error().text();
    EXPECT_FALSE(outcome->access_token.empty());
    EXPECT_FALSE(outcome->refresh_token.empty());

    bool authorized = false;
    for (const auto& request : server.requests()) {
        if (request.path != "/o/oauth2/v2/auth") continue;
        authorized = true;
        EXPECT_EQ(request.param("login_hint"), "user@vantor.test");
        EXPECT_EQ(request.param("code_challenge_method"), "S256");
        EXPECT_EQ(request.param("response_type"), "code");
        EXPECT_FALSE(request.param("state").value_or("").empty());
        auto redirect = request.param("redirect_uri").value_or("");
        EXPECT_TRUE(redirect.starts_with("http://127.0.0.1:")) << redirect;
    }
    EXPECT_TRUE(authorized);
}

TEST_F(SignInTest, RefusalCancelAndTimeOutAllEndAsUserCanceled) {
    // The page refuses an address it does not know (error=access_denied in the redirect).
    auto refused = sign_in(options(std::make_shared<FetchingBrowserOpener>(), "nobody@vantor.test"));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(gmail_error::user_canceled));

    auto timed = options(std::make_shared<SilentOpener>());
    timed.timeout = 200ms;
    auto timed_out = sign_in(std::move(timed));
    ASSERT_FALSE(timed_out);
    EXPECT_TRUE(timed_out.error().is(gmail_error::user_canceled));

    auto [session, future] = waiting(std::make_shared<SilentOpener>());
    ASSERT_TRUE(session);
    session->cancel();
    session->cancel();  // completes once
    ASSERT_TRUE(arrives(future, 5s));
    auto cancelled = future.get();
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.error().is(gmail_error::user_canceled));
}

TEST_F(SignInTest, AStrayRedirectWithAnotherStateIsIgnored) {
    auto opener = std::make_shared<SilentOpener>();
    auto [session, future] = waiting(opener);
    ASSERT_TRUE(session);

    struct Case {
        std::string target;
        long status;
    };
    const Case cases[] = {
        {"/oauth2redirect?code=stolen&state=not-ours", 400},
        {"/oauth2redirect?error=access_denied", 400},
        {"/favicon.ico", 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto status = std::make_shared<std::promise<long>>();
        auto answered = status->get_future();
        auto base = session->redirect_uri();
        base = base.substr(0, base.find("/oauth2redirect"));
        auto probe = UrlSession::shared().data_task(
            UrlRequest(base + c.target),
            [status](std::optional<UrlBody>, std::optional<UrlResponse> response, std::optional<UrlSessionError>) {
                status->set_value(response ? response->status : 0);
            });
        probe->resume();
        ASSERT_TRUE(arrives(answered, 10s));
        EXPECT_EQ(answered.get(), c.status);
    }
    EXPECT_FALSE(arrives(future, 100ms));

    // The real redirect still works afterwards.
    std::string page;
    {
        std::lock_guard lock(opener->mutex);
        page = opener->opened;
    }
    FetchingBrowserOpener().open(page, {});
    ASSERT_TRUE(arrives(future, 10s));
    EXPECT_TRUE(future.get());
}

// The state of the page a SilentOpener was given.
std::string state_of(SilentOpener& opener) {
    std::lock_guard lock(opener.mutex);
    auto at = opener.opened.find("state=");
    if (at == std::string::npos) return {};
    auto value = opener.opened.substr(at + 6);
    return value.substr(0, value.find('&'));
}

TEST_F(SignInTest, AnErrorOtherThanTheUsersRefusalIsPassedOn) {
    auto opener = std::make_shared<SilentOpener>();
    auto [session, future] = waiting(opener);
    ASSERT_TRUE(session);
    auto redirect = UrlSession::shared().data_task(
        UrlRequest(session->redirect_uri() + "?error=invalid_scope&state=" + state_of(*opener)),
        [](std::optional<UrlBody>, std::optional<UrlResponse>, std::optional<UrlSessionError>) {});
    redirect->resume();
    ASSERT_TRUE(arrives(future, 10s));
    auto outcome = future.get();
    ASSERT_FALSE(outcome);
    EXPECT_FALSE(outcome.error().is(gmail_error::user_canceled));
    EXPECT_TRUE(outcome.error().is_domain(oauth_authorization_domain)) << outcome.error().text();
    EXPECT_NE(outcome.error().text().find("invalid_scope"), std::string::npos);
}

TEST_F(SignInTest, ATokenEndpointThatRedirectsFailsTheSignInAndNothingGoesWhereItPoints) {
    // Where a redirect of the code exchange would land: it must never hear the code or its verifier.
    vantor::test::LoopbackHttpServer elsewhere;
    std::atomic<int> reached{0};
    elsewhere.server().Post("/token", [&](const httplib::Request&, httplib::Response& res) {
        ++reached;
        res.set_content("{}", "application/json");
    });
    elsewhere.start();
    const std::string targets[] = {
        "http://localhost:" + std::to_string(elsewhere.port()) + "/token",  // another host
        elsewhere.url("/token"),                                            // plain http on another port
    };
    for (const auto& target : targets) {
        SCOPED_TRACE(target);
        vantor::test::LoopbackHttpServer token;
        token.server().Post("/token", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(target, 307); });
        token.start();
        GoogleSettings settings = oauth->settings();
        settings.token_url = token.url("/token");
        oauth = std::make_shared<OAuthClient>(settings);

        auto outcome = sign_in(options(std::make_shared<FetchingBrowserOpener>()));
        ASSERT_FALSE(outcome);
        EXPECT_TRUE(outcome.error().is_domain(error_domain::url)) << outcome.error().text();
        EXPECT_EQ(outcome.error().code(), UrlSessionError::redirect_refused_code);
        EXPECT_NE(outcome.error().localized_description().find("not followed"), std::string::npos);
        EXPECT_EQ(reached, 0);
    }
}

TEST_F(SignInTest, IdleLocalConnectionsDoNotHoldTheRedirectBack) {
    auto opener = std::make_shared<SilentOpener>();
    auto [session, future] = waiting(opener);
    ASSERT_TRUE(session);
    auto uri = session->redirect_uri();
    int port = std::stoi(uri.substr(uri.rfind(':') + 1));

    // One more local client than the listener reads side by side connects, and none says anything; each may
    // stay for the listener's 5-second limit. They connect from another thread while this one turns the main
    // context, where the listener takes them in.
    constexpr int clients = 33;
    auto connecting = std::async(std::launch::async, [port] {
        std::vector<int> fds;
        for (int i = 0; i < clients; ++i) fds.push_back(connect_to(port));
        return fds;
    });
    ASSERT_TRUE(arrives(connecting, 10s));
    auto idle = connecting.get();
    ASSERT_EQ(std::count(idle.begin(), idle.end(), -1), 0);
    // The one open longest made room for the last, well before its time limit.
    EXPECT_TRUE(main_queue::spin_until([&] { return closed_by_listener(idle.front()); }, 4s));

    std::string page;
    {
        std::lock_guard lock(opener->mutex);
        page = opener->opened;
    }
    FetchingBrowserOpener().open(page, {});
    // Served one after the other they would keep the redirect waiting minutes.
    EXPECT_TRUE(arrives(future, 4s));
    for (int fd : idle) ::close(fd);
    ASSERT_TRUE(arrives(future, 60s));
    EXPECT_TRUE(future.get());
}

TEST(RedirectListener, AStopFromAnotherThreadClosesTheConnectionsBeingReadUnanswered) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto listener = std::make_unique<LoopbackRedirectListener>();
    ASSERT_TRUE(listener->start([calls](const std::string&) {
        ++*calls;
        return true;
    }));
    int port = listener->port();
    // Two clients whose heads are not complete yet: one finishes it after the stop, one stays silent.
    int finishing = connect_to(port);
    int silent = connect_to(port);
    ASSERT_GE(finishing, 0);
    ASSERT_GE(silent, 0);
    send_text(finishing, "GET /oauth2redirect?code=c&state=s HTTP/1.1\r\n");
    // Connections are taken in turn: a later one answered shows the first two are being read.
    int probe = connect_to(port);
    ASSERT_GE(probe, 0);
    send_text(probe, "GET /favicon.ico HTTP/1.1\r\n\r\n");
    std::string answer;
    ASSERT_TRUE(main_queue::spin_until([&] { return closed_by_listener(probe, &answer); }, 5s));
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 404 ")) << answer;

    // Stopped and destroyed on another thread while both are open.
    std::thread([&listener] { listener.reset(); }).join();
    send_text(finishing, "\r\n");
    for (int fd : {finishing, silent}) {
        std::string seen;
        // Closed by the stop, well before their time limit.
        EXPECT_TRUE(main_queue::spin_until([&] { return closed_by_listener(fd, &seen); }, 4s));
        EXPECT_EQ(seen, "");
        ::close(fd);
    }
    EXPECT_EQ(calls->load(), 0);
    EXPECT_EQ(connect_to(port), -1);
    ::close(probe);
}

// The accepted redirect is answered and ends listening, whether the handler ends the listener that calls it
// or leaves that to the listener.
TEST(RedirectListener, TheAcceptedRedirectIsAnsweredAndEndsListening) {
    for (bool ended_by_handler : {true, false}) {
        SCOPED_TRACE(ended_by_handler ? "ended by the handler" : "left to the listener");
        auto listener = std::make_unique<LoopbackRedirectListener>();
        bool on_main_thread = false;
        ASSERT_TRUE(listener->start([&](const std::string& query) {
            on_main_thread = main_queue::is_main_thread();
            if (ended_by_handler) listener.reset();
            return query == "code=c&state=s";
        }));
        int port = listener->port();
        int client = connect_to(port);
        ASSERT_GE(client, 0);
        send_text(client, "GET /oauth2redirect?code=c&state=s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        std::string answer;
        ASSERT_TRUE(main_queue::spin_until([&] { return closed_by_listener(client, &answer); }, 5s));
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 ")) << answer;
        EXPECT_TRUE(on_main_thread);
        EXPECT_EQ(listener == nullptr, ended_by_handler);
        EXPECT_EQ(connect_to(port), -1);
        ::close(client);
    }
}

}  // namespace
