/*
 * Exercises the HTTP client session against servers running in the same process, and checks
 * redirect rules as plain calls with no network. Fixture handlers answer with what they received,
 * so a test reads the sent method, headers and body back out of the reply. Most tests hand a
 * request to the blocking helper, which turns the completion callback into a returned result;
 * those about cancelling or many requests at once drive tasks themselves. A latch shared between
 * handler and test threads holds a reply back until the test lets it go, and it must be released
 * before the server is torn down.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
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

// What a redirect's target saw: the method, the credential and the body.
void landing(const httplib::Request& req, httplib::Response& res) {
    // A missing Authorization header reads as an empty string, so a request stripped of its
    // credential shows up as "POST||a=1", with nothing between the bars.
    res.set_content(req.method + "|" + req.get_header_value("Authorization") + "|" + req.body, "text/plain");
}

// Percent-encodes bytes other than letters and digits, so that a whole URL can travel as one query
// parameter. For example '/' is 0x2F: the high half 2 and the low half 15 pick '2' and 'F', giving
// "%2F".
std::string query_escaped(const std::string& text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned: a negative char is undefined for isalnum, and shifting it would
    // index outside the hex table.
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out += {'%', hex[c >> 4], hex[c & 15]};
        }
    }
    return out;
}

// What a completion callback delivered. On success body and response are set and error is empty;
// on failure it is the other way round. The callback fills it in one go on whichever thread it
// runs, and a promise carries it to the test thread.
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
    // The callback captures locals by reference, which works because this function stays blocked
    // until the promise is set. The thread check has to happen inside the callback, as the test
    // thread could not tell afterwards.
    auto task = session.data_task(std::move(request), [&](auto body, auto response, auto error) {
        done.set_value(Outcome{std::move(body), std::move(response), std::move(error), session.is_session_thread(), 1});
    });
    task->resume();
    auto future = done.get_future();
    // The limit turns a completion that never comes into a failed test instead of a hung run. It
    // is longer than the 10 seconds a gated handler can hold its reply.
    if (future.wait_for(20s) != std::future_status::ready) throw std::runtime_error("no completion");
    return future.get();
}

// A latch the server's handlers wait on, so a test decides when a reply goes out.
struct Gate {
    // Guards both flags. One condition variable serves both directions, so waiters test their own
    // flag and wake-ups use notify_all.
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool arrived = false;
    // Called on a handler thread: announces that the request has reached the server, then blocks.
    // The wait gives up after 10 seconds and the reply goes out anyway, so a forgotten release
    // cannot block the handler for good.
    void wait_open() {
        std::unique_lock lock(mutex);
        arrived = true;
        changed.notify_all();
        changed.wait_for(lock, 10s, [&] { return open; });
    }
    // Called on the test thread to be sure a request is really in flight before acting on it. The
    // flag stays set, so a handler that arrived earlier is not missed.
    void wait_arrived() {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 10s, [&] { return arrived; });
    }
    // Opens the gate for good. Repeated calls do no harm, which matters because a test may release
    // it and TearDown then does so again.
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
        // Sends the request on to ?to= with the status of ?status=.
        auto bounce = [](const httplib::Request& req, httplib::Response& res) {
            // The parameter value arrives already percent-decoded, so "to" is the full target URL
            // again.
            res.set_redirect(req.get_param_value("to"), std::stoi(req.get_param_value("status")));
        };
        s.Get("/bounce", bounce);
        s.Post("/bounce", bounce);
        s.Get("/landing", landing);
        s.Post("/landing", landing);
        // Replies with the client's port as the server sees it, which identifies the connection
        // the request came over.
        s.Get("/port", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::to_string(req.remote_port), "text/plain");
        });
        // Counts its calls so that a test can prove nothing was sent. Status 201 differs from the
        // usual 200, so a passing check shows that the status came from this reply.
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
    // Runs before the members are destroyed, so a handler still held in /slow can finish and does
    // not keep its server thread waiting for the full 10 seconds.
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
    // The PATCH body has a zero byte inside, so its length is passed explicitly: 3 + 1 + 3 = 7.
    // Built from the literal alone, the string would stop after "bin" and the case would no longer
    // test binary bodies.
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
        // The handler sent "X-Reply"; asking in lower case checks that header lookup ignores case.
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
    // Compares the optional itself: an absent body is not equal to "", so this requires a body
    // that is present and empty.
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

TEST(UrlRequestRedirects, GoToHttpsOrBetweenLoopbackHostsAndNowhereWhenRefused) {
    struct Case {
        std::string from;
        std::string to;
        UrlRedirects policy;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"https://gmail.example/a", "https://other.example/b", UrlRedirects::follow, true},
        {"https://gmail.example/a", "http://gmail.example/b", UrlRedirects::follow, false},
        {"https://gmail.example/a", "http://127.0.0.1:8080/b", UrlRedirects::follow, false},
        {"http://127.0.0.1:8080/a", "http://localhost:9/b", UrlRedirects::follow, true},
        {"http://127.0.0.1:8080/a", "http://[::1]:9/b", UrlRedirects::follow, true},
        {"http://127.0.0.1:8080/a", "http://10.0.0.1/b", UrlRedirects::follow, false},
        {"http://127.0.0.1:8080/a", "http://127.attacker.example/b", UrlRedirects::follow, false},
        {"http://127.0.0.1:8080/a", "https://other.example/b", UrlRedirects::follow, true},
        {"http://127.0.0.1:8080/a", "ftp://127.0.0.1/b", UrlRedirects::follow, false},
        {"http://127.0.0.1:8080/a", "not a url", UrlRedirects::follow, false},
        {"https://oauth.example/token", "https://oauth.example/token2", UrlRedirects::none, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to);
        UrlRequest request{c.from};
        request.redirects = c.policy;
        EXPECT_EQ(request.may_redirect_to(c.to), c.allowed);
    }
}

TEST_F(UrlSessionTest, RedirectsGoOnlyWhereAllowedAndCredentialsStayWithTheirOrigin) {
    LoopbackHttpServer other;
    std::atomic<int> reached_other{0};
    other.server().Post("/landing", [&](const httplib::Request& req, httplib::Response& res) {
        ++reached_other;
        landing(req, res);
    });
    other.start();
    // Names the second server as localhost, so both host and port differ from the first server's
    // address and the target counts as another origin.
    const std::string elsewhere = "http://localhost:" + std::to_string(other.port()) + "/landing";
    const std::string refused = "refused";
    struct Case {
        std::string name;
        int status;
        std::string to;
        UrlRedirects policy;
        std::string expected;  // the target's view, or "refused"
    };
    // Status 307 repeats the method and body at the target, while 303 turns the POST into a GET
    // with no body. The expected strings follow the method|credential|body form of the landing
    // handler.
    const std::vector<Case> cases = {
        {"same origin keeps method, body and credential", 307, http.url("/landing"), UrlRedirects::follow,
         "POST|Bearer secret|a=1"},
        {"see other becomes a GET without the body", 303, http.url("/landing"), UrlRedirects::follow, "GET|Bearer secret|"},
        {"another loopback host gets no credential", 307, elsewhere, UrlRedirects::follow, "POST||a=1"},
        {"plain http elsewhere is refused before connecting", 307, "http://192.0.2.1/landing", UrlRedirects::follow, refused},
        {"no redirect at all for a token call", 307, http.url("/landing"), UrlRedirects::none, refused},
        {"no redirect elsewhere for a token call", 307, elsewhere, UrlRedirects::none, refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter runs on across cases, so a refused case compares with its value just before:
        // once the other loopback host has been reached it stands at 1 and must stay there.
        int before = reached_other;
        // The target is escaped because its own ':' and '/' sit inside the query of the bounce
        // URL.
        UrlRequest request{http.url("/bounce?status=" + std::to_string(c.status) + "&to=" + query_escaped(c.to)), "POST",
                           {{"Authorization", "Bearer secret"}, {"Content-Type", "text/plain"}}, "a=1"};
        request.redirects = c.policy;
        request.timeout_seconds = 5;
        auto outcome = exchange(session, request);
        if (c.expected == refused) {
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->code, UrlSessionError::redirect_refused_code) << outcome.error->text;
            EXPECT_EQ(reached_other, before);
            continue;
        }
        ASSERT_FALSE(outcome.error) << outcome.error->text;
        EXPECT_EQ(*outcome.body, c.expected);
        EXPECT_EQ(outcome.response->final_url, c.to);
    }
}

TEST_F(UrlSessionTest, ReusesTheConnectionForTheNextExchange) {
    // The helper returns only after completion, so the two requests never overlap and the first
    // connection is free when the second begins.
    auto first = exchange(session, UrlRequest{http.url("/port")});
    auto second = exchange(session, UrlRequest{http.url("/port")});
    ASSERT_FALSE(first.error);
    ASSERT_FALSE(second.error);
    EXPECT_EQ(*first.body, *second.body);  // same client port: same connection
}

TEST_F(UrlSessionTest, ManyExchangesAtOnceAllComplete) {
    constexpr int count = 24;
    std::mutex mutex;
    // A multiset keeps duplicates, so a reply delivered twice shows as a count of 2 rather than
    // vanishing.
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
            // The body is stored before the countdown, so when the last callback brings it to 0
            // all the bodies are in. Just one callback sees 0, which matters because setting the
            // promise twice would throw. The test thread can then read the set without the lock.
            if (--left == 0) all.set_value();
        }));
    }
    // Starts the tasks only after all of them exist, so that they run side by side.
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
    // The header and method cases aim at /echo, whose handler counts its calls; a count of 0 at
    // the end therefore shows they failed before being sent.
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
    // One second is far below the 10 seconds the handler may hold its reply, so the client's limit
    // is the one that ends the exchange.
    request.timeout_seconds = 1;
    auto outcome = exchange(session, request);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, 28);  // CURLE_OPERATION_TIMEDOUT
}

TEST_F(UrlSessionTest, CancelCompletesOnceWithTheCancellationError) {
    std::atomic<int> calls{0};
    std::promise<Outcome> done;
    auto task = session.data_task(UrlRequest{http.url("/slow")}, [&](auto body, auto response, auto error) {
        // Only the first call sets the promise, as a second set_value would throw. Later calls are
        // still counted, and the final check finds them.
        if (++calls == 1) done.set_value(Outcome{body, response, error, session.is_session_thread(), 1});
    });
    task->resume();
    gate.wait_arrived();
    task->cancel();
    // A second cancel must not produce a second completion.
    task->cancel();
    auto outcome = done.get_future().get();
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->is_cancelled());
    EXPECT_EQ(outcome.error->code, -999);
    EXPECT_EQ(outcome.error->text, "cancelled");
    EXPECT_TRUE(outcome.on_session_thread);
    gate.release();
    // Resuming a finished task must not start it again. With the gate open the held handler may
    // now reply as well, and the exchange below gives any stray completion time to show.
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
    // Cancelled before it ever started, the task must still complete, with the cancellation error,
    // and the later resume must not send it.
    task->cancel();
    task->resume();
    auto outcome = done.get_future().get();
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->is_cancelled());
    EXPECT_EQ(hits.load(), 0);
}

TEST_F(UrlSessionTest, DestroyingASessionCancelsWhatIsInFlight) {
    std::promise<Outcome> done;
    // Declared outside the inner scope so that the task outlives its session.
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
    // Waits zero seconds on purpose: the completion must already have been delivered by the time
    // the session's destructor returns.
    ASSERT_EQ(future.wait_for(0s), std::future_status::ready);
    EXPECT_TRUE(future.get().error->is_cancelled());
    task->cancel();  // harmless once the session is gone
}

}  // namespace
