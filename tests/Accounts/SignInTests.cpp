#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "Accounts/SignIn/OAuthSignInSession.h"
#include "GmailTestServer.h"
#include "LoopbackHttpServer.h"
#include "Platform/Foundation/UrlSession.h"
#include "Platform/Google/GoogleSettings.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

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
        EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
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
        std::promise<long> status;
        auto base = session->redirect_uri();
        base = base.substr(0, base.find("/oauth2redirect"));
        auto probe = UrlSession::shared().data_task(
            UrlRequest(base + c.target),
            [&status](std::optional<UrlBody>, std::optional<UrlResponse> response, std::optional<UrlSessionError>) {
                status.set_value(response ? response->status : 0);
            });
        probe->resume();
        EXPECT_EQ(status.get_future().get(), c.status);
    }
    EXPECT_EQ(future.wait_for(100ms), std::future_status::timeout);

    // The real redirect still works afterwards.
    std::string page;
    {
        std::lock_guard lock(opener->mutex);
        page = opener->opened;
    }
    FetchingBrowserOpener().open(page, {});
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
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
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    auto outcome = future.get();
    ASSERT_FALSE(outcome);
    EXPECT_FALSE(outcome.error().is(gmail_error::user_canceled));
    EXPECT_TRUE(outcome.error().is_domain(oauth_authorization_domain)) << outcome.error().text();
    EXPECT_NE(outcome.error().text().find("invalid_scope"), std::string::npos);
}

TEST_F(SignInTest, IdleLocalConnectionsDoNotHoldTheRedirectBack) {
    auto opener = std::make_shared<SilentOpener>();
    auto [session, future] = waiting(opener);
    ASSERT_TRUE(session);
    auto uri = session->redirect_uri();
    int port = std::stoi(uri.substr(uri.rfind(':') + 1));

    // A dozen local clients connect and say nothing; each may stay for the listener's 5-second limit.
    std::vector<int> idle;
    for (int i = 0; i < 12; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        idle.push_back(fd);
    }
    std::string page;
    {
        std::lock_guard lock(opener->mutex);
        page = opener->opened;
    }
    FetchingBrowserOpener().open(page, {});
    // Served one after the other they would keep the redirect waiting a minute.
    EXPECT_EQ(future.wait_for(4s), std::future_status::ready);
    for (int fd : idle) ::close(fd);
    ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(future.get());
}

}  // namespace
