#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>

#include "LoopbackHttpServer.h"
#include "Platform/Foundation/UrlSession.h"

using namespace vantor;
using namespace std::chrono_literals;
using vantor::test::LoopbackHttpServer;

namespace {

struct Outcome {
    std::optional<UrlBody> body;
    std::optional<UrlResponse> response;
    std::optional<UrlSessionError> error;
    bool on_session_thread = false;
    int calls = 0;
};

// Runs one exchange and waits for its completion.
Outcome exchange(UrlSession& session, UrlRequest request) {
    std::promise<Outcome> done;
    auto task = session.data_task(std::move(request), [&](auto body, auto response, auto error) {
        done.set_value(Outcome{std::move(body), std::move(response), std::move(error), session.is_session_thread(), 1});
    });
    task->resume();
    auto future = done.get_future();
    if (future.wait_for(20s) != std::future_status::ready) throw std::runtime_error("no completion");
    return future.get();
}

// A latch the server's handlers wait on, so a test decides when a reply goes out.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool arrived = false;
    void wait_open() {
        std::unique_lock lock(mutex);
        arrived = true;
        changed.notify_all();
        changed.wait_for(lock, 10s, [&] { return open; });
    }
    void wait_arrived() {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 10s, [&] { return arrived; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

class UrlSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& s = http.server();
        s.set_error_handler([](const httplib::Request&, httplib::Response&) {});  // keep cpp-httplib's page out
        s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            gate.wait_open();
            res.set_content("late", "text/plain");
        });
        s.Get("/old", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("X-Old", "1");
            res.set_redirect("/new", 302);
        });
        s.Get("/new", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("X-New", "1");
            res.set_content("moved here", "text/plain");
        });
        s.Get("/port", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::to_string(req.remote_port), "text/plain");
        });
        auto echo = [this](const httplib::Request& req, httplib::Response& res) {
            ++hits;
            res.status = 201;
            res.set_header("X-Reply", "yes");
            res.set_content(req.method + "|" + req.get_header_value("X-Custom") + "|" + req.body, "text/plain");
        };
        s.Get("/echo", echo);
        s.Post("/echo", echo);
        s.Put("/echo", echo);
        s.Patch("/echo", echo);
        s.Delete("/echo", echo);
        http.start();
    }
    void TearDown() override { gate.release(); }

    // Declared so that the server (and its handler threads) goes before what the handlers use.
    Gate gate;
    std::atomic<int> hits{0};
    LoopbackHttpServer http;
    UrlSession session;
};

TEST_F(UrlSessionTest, SendsMethodHeadersAndBodyAndReportsTheReply) {
    struct Case {
        std::string method;
        std::string body;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"GET", "", "GET|v|"},
        {"POST", "a=1&b=2", "POST|v|a=1&b=2"},
        {"POST", "", "POST|v|"},
        {"PUT", "{\"k\":1}", "PUT|v|{\"k\":1}"},
        {"PATCH", std::string("bin\0ary", 7), "PATCH|v|" + std::string("bin\0ary", 7)},
        {"DELETE", "", "DELETE|v|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        UrlRequest request{http.url("/echo"), c.method, {{"X-Custom", "v"}}, c.body};
        auto outcome = exchange(session, request);
        ASSERT_FALSE(outcome.error) << outcome.error->text;
        ASSERT_TRUE(outcome.body && outcome.response);
        EXPECT_EQ(*outcome.body, c.expected);
        EXPECT_EQ(outcome.response->status, 201);
        EXPECT_EQ(outcome.response->header("x-reply"), "yes");
        EXPECT_EQ(outcome.response->final_url, http.url("/echo"));
        EXPECT_TRUE(outcome.on_session_thread);
    }
}

TEST_F(UrlSessionTest, HeadGivesStatusAndAnEmptyBody) {
    // cpp-httplib answers HEAD through its GET handler without the body.
    auto outcome = exchange(session, UrlRequest{http.url("/new"), "HEAD"});
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(outcome.response->status, 200);
    EXPECT_EQ(outcome.body, "");
}

TEST_F(UrlSessionTest, FollowsRedirectsAndKeepsOnlyTheFinalHeaders) {
    auto outcome = exchange(session, UrlRequest{http.url("/old")});
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(*outcome.body, "moved here");
    EXPECT_EQ(outcome.response->status, 200);
    EXPECT_EQ(outcome.response->final_url, http.url("/new"));
    EXPECT_EQ(outcome.response->header("X-New"), "1");
    EXPECT_FALSE(outcome.response->header("X-Old"));
}

TEST_F(UrlSessionTest, ReusesTheConnectionForTheNextExchange) {
    auto first = exchange(session, UrlRequest{http.url("/port")});
    auto second = exchange(session, UrlRequest{http.url("/port")});
    ASSERT_FALSE(first.error);
    ASSERT_FALSE(second.error);
    EXPECT_EQ(*first.body, *second.body);  // same client port: same connection
}

TEST_F(UrlSessionTest, ManyExchangesAtOnceAllComplete) {
    constexpr int count = 24;
    std::mutex mutex;
    std::multiset<std::string> bodies;
    std::promise<void> all;
    std::atomic<int> left{count};
    std::vector<std::shared_ptr<UrlSessionTask>> tasks;
    for (int i = 0; i < count; ++i) {
        UrlRequest request{http.url("/echo"), "POST", {}, std::to_string(i)};
        tasks.push_back(session.data_task(request, [&](auto body, auto, auto error) {
            {
                std::lock_guard lock(mutex);
                bodies.insert(error ? "error" : *body);
            }
            if (--left == 0) all.set_value();
        }));
    }
    for (auto& task : tasks) task->resume();
    ASSERT_EQ(all.get_future().wait_for(20s), std::future_status::ready);
    for (int i = 0; i < count; ++i) EXPECT_EQ(bodies.count("POST||" + std::to_string(i)), 1u) << i;
}

TEST_F(UrlSessionTest, FailuresArriveAsTransportErrors) {
    struct Case {
        std::string name;
        UrlRequest request;
        long code;
    };
    const std::vector<Case> cases = {
        {"refused", UrlRequest{vantor::test::refused_url()}, 7 /* CURLE_COULDNT_CONNECT */},
        {"other scheme", UrlRequest{"file:///etc/hostname"}, 1 /* CURLE_UNSUPPORTED_PROTOCOL */},
        {"malformed", UrlRequest{"not a url"}, 3 /* CURLE_URL_MALFORMAT */},
        {"new line in a header", UrlRequest{http.url("/echo"), "GET", {{"X-Custom", "v\r\nX-Evil: 1"}}}, 43},
        {"bad header name", UrlRequest{http.url("/echo"), "GET", {{"X Custom", "v"}}}, 43},
        {"bad method", UrlRequest{http.url("/echo"), "GET /x HTTP/1.1\r\n"}, 43},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = exchange(session, c.request);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain, "URLSession");
        EXPECT_EQ(outcome.error->code, c.code) << outcome.error->text;
        EXPECT_FALSE(outcome.error->text.empty());
        EXPECT_FALSE(outcome.body);
        EXPECT_FALSE(outcome.response);
    }
    EXPECT_EQ(hits.load(), 0);  // nothing unsafe reached the server
}

TEST_F(UrlSessionTest, AnIdleExchangeTimesOut) {
    UrlRequest request{http.url("/slow")};
    request.timeout_seconds = 1;
    auto outcome = exchange(session, request);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, 28);  // CURLE_OPERATION_TIMEDOUT
}

TEST_F(UrlSessionTest, CancelCompletesOnceWithTheCancellationError) {
    std::atomic<int> calls{0};
    std::promise<Outcome> done;
    auto task = session.data_task(UrlRequest{http.url("/slow")}, [&](auto body, auto response, auto error) {
        if (++calls == 1) done.set_value(Outcome{body, response, error, session.is_session_thread(), 1});
    });
    task->resume();
    gate.wait_arrived();
    task->cancel();
    task->cancel();
    auto outcome = done.get_future().get();
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->is_cancelled());
    EXPECT_EQ(outcome.error->code, -999);
    EXPECT_EQ(outcome.error->text, "cancelled");
    EXPECT_TRUE(outcome.on_session_thread);
    gate.release();
    task->resume();
    // A later exchange on the same session still works, and the cancelled one never completes again.
    EXPECT_FALSE(exchange(session, UrlRequest{http.url("/new")}).error);
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(UrlSessionTest, CancelBeforeResumeSendsNothing) {
    std::promise<Outcome> done;
    auto task = session.data_task(UrlRequest{http.url("/echo")}, [&](auto body, auto response, auto error) {
        done.set_value(Outcome{body, response, error, false, 1});
    });
    task->cancel();
    task->resume();
    auto outcome = done.get_future().get();
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->is_cancelled());
    EXPECT_EQ(hits.load(), 0);
}

TEST_F(UrlSessionTest, DestroyingASessionCancelsWhatIsInFlight) {
    std::promise<Outcome> done;
    std::shared_ptr<UrlSessionTask> task;
    {
        UrlSession local;
        task = local.data_task(UrlRequest{http.url("/slow")}, [&](auto body, auto response, auto error) {
            done.set_value(Outcome{body, response, error, false, 1});
        });
        task->resume();
        gate.wait_arrived();
    }
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(0s), std::future_status::ready);
    EXPECT_TRUE(future.get().error->is_cancelled());
    task->cancel();  // harmless once the session is gone
}

}  // namespace
