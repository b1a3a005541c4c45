/*
 * Runs URL operations on real operation queues against a local HTTP server and checks their
 * results, errors, outgoing requests and cancellation. Recording notes the request and the reply
 * status on their way through start_task() and complete(), then passes both on. The server's
 * callbacks share the request list and two flags with the test thread, guarded by one mutex and
 * announced through one condition variable. The slow route holds its reply until release(), which
 * lets a test cancel an exchange that is certainly in flight.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "Core/Network/CVTUrlConnOperation.h"
#include "Core/Network/CVTUrlJsonConnOperation.h"
#include "LogCapture.h"
#include "LoopbackHttpServer.h"

using namespace vantor;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

// Keeps what the operation's complete saw and the request start_task was given.
template <class Base>
class Recording : public Base {
public:
    // Stays empty if start_task() is never reached.
    std::optional<UrlRequest> sent;
    std::optional<long> status;
    void start_task(const UrlRequest& request) override {
        sent = request;
        Base::start_task(request);
    }
    void complete(std::optional<typename Base::result_type> result, std::optional<UrlResponse> response,
                  std::optional<CVTError> error) override {
        // Read before the response is moved on below. Without a response the status stays empty.
        if (response) status = response->status;
        Base::complete(std::move(result), std::move(response), std::move(error));
    }
};

// A request of its own, as the small web services build theirs.
class PostOperation : public CVTUrlConnOperation<> {
public:
    std::string target;
    UrlRequest make_request() override {
        // Builds the whole request itself, so the test sets target and leaves the operation's url
        // alone.
        return UrlRequest(target, "POST", {{"Content-Type", "application/json"}, {"X-Key", "k1"}}, R"({"a":1})");
    }
};

class FailingRequestOperation : public CVTUrlConnOperation<> {
public:
    // Throws in place of returning a request, which must end the operation with this error and
    // nothing sent.
    UrlRequest make_request() override { throw CVTError(data_error::missing_account); }
};

// Runs the operations on a real queue and waits until they have finished.
void run_all(const std::vector<std::shared_ptr<Operation>>& ops) {
    OperationQueue queue("url tests", 4);
    // The true argument blocks until the operations have finished, so results can be read straight
    // after the call.
    queue.add_operations(ops, true);
}

class UrlConnOperationTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& s = http.server();
        // The shared session outlives each test; a kept-alive connection would hold the server's stop for 5 s.
        s.set_keep_alive_max_count(1);
        s.Get("/ip", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"ip":"203.0.113.7"})", "application/json");
        });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<html><body>Not Found</body></html>", "text/html");
        });
        // A 204 reply has no body, so both kinds of operation end with neither a result nor an
        // error.
        s.Get("/nothing", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
        // The status is a success but the object is cut off after the comma, so only parsing can
        // fail.
        s.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"ip": "203.0.113.7",)", "application/json");
        });
        s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex);
            // Set under the lock and announced, so a test knows that the request has reached the
            // server before it cancels.
            arrived = true;
            changed.notify_all();
            // Waiting gives up the mutex, so the test can read arrived and call release(). The
            // limit keeps the server thread from being held for good.
            changed.wait_for(lock, 10s, [this] { return released; });
            res.set_content("too late", "text/plain");
        });
        s.set_logger([this](const httplib::Request& req, const httplib::Response&) {
            std::lock_guard lock(mutex);
            // Joins method, path, X-Key and body with spaces. A plain GET has neither key nor
            // body, so its entry ends in two spaces, as in the expected text for /ip.
            requests.push_back(req.method + " " + req.path + " " + req.get_header_value("X-Key") + " " + req.body);
            changed.notify_all();
        });
        s.Post("/nl", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
        http.start();
    }
    // Frees a handler still held on the slow route, so that stopping the server need not wait out
    // its time limit.
    void TearDown() override { release(); }

    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    // The server logs a request after its reply has gone out, so the client can be told first: wait for the
    // expected number of entries, briefly.
    std::vector<std::string> seen(std::size_t expected = 0) {
        std::unique_lock lock(mutex);
        // With the default of 0 the condition holds at once and the list comes back as it stands.
        // After a time-out the shorter list is returned, and the caller's comparison fails.
        changed.wait_for(lock, 2s, [&] { return requests.size() >= expected; });
        return requests;
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool arrived = false;
    bool released = false;
    std::vector<std::string> requests;
    // Declared last so that it is destroyed first: its handlers use the mutex, the condition
    // variable and the list above.
    vantor::test::LoopbackHttpServer http;
};

TEST_F(UrlConnOperationTest, RepliesBecomeResultsWhateverTheirStatus) {
    struct Case {
        std::string path;
        long status;
        std::optional<std::string> bytes;  // the plain operation's result
        std::optional<json> value;         // the JSON operation's result; none with parse_fails
        bool parse_fails;
    };
    // The status alone never makes an error here. The 404 page is an ordinary result for the plain
    // operation and fails in the JSON one only because it is not JSON.
    const std::vector<Case> cases = {
        {"/ip", 200, R"({"ip":"203.0.113.7"})", json{{"ip", "203.0.113.7"}}, false},
        {"/missing", 404, "<html><body>Not Found</body></html>", std::nullopt, true},
        {"/nothing", 204, std::nullopt, std::nullopt, false},
        {"/broken", 200, R"({"ip": "203.0.113.7",)", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto plain = make_op<Recording<CVTUrlConnOperation<>>>();
        auto parsed = make_op<Recording<CVTUrlJsonConnOperation>>();
        // Both operations fetch the same address separately, so each row makes two requests.
        plain->url = parsed->url = http.url(c.path);
        run_all({plain, parsed});

        EXPECT_TRUE(plain->is_finished());
        EXPECT_EQ(plain->status, c.status);
        EXPECT_EQ(plain->typed_result(), c.bytes);
        // The untyped result must be present exactly when the typed one is.
        EXPECT_EQ(plain->result().has_value(), c.bytes.has_value());
        EXPECT_FALSE(plain->error());

        EXPECT_TRUE(parsed->is_finished());
        EXPECT_EQ(parsed->status, c.status);
        EXPECT_EQ(parsed->typed_result(), c.value);
        if (c.parse_fails) {
            // Ends the test here if there is no error, since the lines below dereference it.
            ASSERT_TRUE(parsed->error());
            EXPECT_TRUE(parsed->error()->is_domain(error_domain::json));
            EXPECT_FALSE(parsed->result());
            // The body is not repeated in the error (nor, through it, in the log).
            EXPECT_EQ(parsed->error()->localized_description().find("Not Found"), std::string::npos);
        } else {
            EXPECT_FALSE(parsed->error());
        }
    }
}

TEST_F(UrlConnOperationTest, JsonValuesOfEveryKindAreResults) {
    // A document may be a bare string or number, not just an object or array. The raw literal for
    // text includes the JSON quotes.
    const std::vector<std::pair<std::string, json>> cases = {
        {R"([1,"two",null])", json::array({1, "two", nullptr})}, {R"("text")", "text"}, {"42.5", 42.5}};
    for (const auto& [body, value] : cases) {
        SCOPED_TRACE(body);
        // Parsing is called directly, so this test needs neither a queue nor a request.
        CVTUrlJsonConnOperation op;
        EXPECT_EQ(op.parse_data(body), value);
    }
}

TEST_F(UrlConnOperationTest, AUrlIsFetchedWithAPlainGetAndASixtySecondTimeOut) {
    auto op = make_op<Recording<CVTUrlConnOperation<>>>();
    op->url = http.url("/ip");
    run_all({op});
    ASSERT_TRUE(op->sent);
    EXPECT_EQ(op->sent->url, http.url("/ip"));
    EXPECT_EQ(op->sent->method, "GET");
    EXPECT_TRUE(op->sent->headers.empty());
    EXPECT_TRUE(op->sent->body.empty());
    EXPECT_EQ(op->sent->timeout_seconds, 60);
    EXPECT_EQ(seen(1), std::vector<std::string>{"GET /ip  "});
    ASSERT_TRUE(op->data_task());
    EXPECT_TRUE(op->data_task()->is_completed());  // kept after the exchange
}

TEST_F(UrlConnOperationTest, RequestsComeFromMakeRequestOrFailWithoutBeingSent) {
    vantor::test::LogCapture log;
    auto post = make_op<PostOperation>();
    post->target = http.url("/nl");
    // Has neither a url nor its own make_request(), so there is nothing to send and it ends with
    // invalid_parameter.
    auto bare = make_op<CVTUrlConnOperation<>>();
    auto failing = make_op<FailingRequestOperation>();
    run_all({post, bare, failing});

    EXPECT_EQ(post->typed_result(), "ok");
    // Three operations ran but only the POST reached the server.
    EXPECT_EQ(seen(1), std::vector<std::string>{R"(POST /nl k1 {"a":1})"});

    ASSERT_TRUE(bare->error());
    EXPECT_TRUE(bare->error()->is(operation_error::invalid_parameter));
    // No task exists because the failure came before an exchange was started.
    EXPECT_FALSE(bare->data_task());
    ASSERT_TRUE(failing->error());
    EXPECT_TRUE(failing->error()->is(data_error::missing_account));
    EXPECT_FALSE(failing->data_task());
    EXPECT_EQ(log.count_starting_with("operation error  0 CVTUrlConnOperation"), 1);
    EXPECT_EQ(log.count_starting_with("operation error  0 FailingRequestOperation"), 1);
}

TEST_F(UrlConnOperationTest, TransportFailureFinishesWithItsError) {
    auto plain = make_op<CVTUrlConnOperation<>>();
    auto parsed = make_op<CVTUrlJsonConnOperation>();
    plain->url = parsed->url = vantor::test::refused_url("/ip");
    run_all({plain, parsed});
    // The two operations have different result types, so they are viewed through their common base
    // to share one loop.
    for (auto* op : {static_cast<CVTUrlConnOperationBase*>(plain.get()), static_cast<CVTUrlConnOperationBase*>(parsed.get())}) {
        ASSERT_TRUE(op->error());
        EXPECT_TRUE(op->error()->is_domain(error_domain::url));
        EXPECT_EQ(op->error()->code(), 7);  // could not connect
        EXPECT_FALSE(op->result());
    }
}

TEST_F(UrlConnOperationTest, CancelInFlightFinishesAtOnceAndTheLateReplyIsIgnored) {
    vantor::test::LogCapture log;
    OperationQueue queue("cancel", 1);
    auto op = make_op<CVTUrlConnOperation<>>();
    op->url = http.url("/slow");
    queue.add_operation(op);
    {
        // The lock must be gone before release() takes the same mutex further down, hence the
        // block around it. The wait makes sure that the server already holds the request when
        // cancel() is called.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [this] { return arrived; }));
    }
    op->cancel();
    // Checked straight after cancel(), with the reply still held, so finishing does not depend on
    // the server.
    EXPECT_TRUE(op->is_finished());
    EXPECT_TRUE(op->is_cancelled());
    EXPECT_FALSE(op->result());
    EXPECT_FALSE(op->error());

    // The exchange itself stops while the server still holds its reply.
    auto task = op->data_task();
    ASSERT_TRUE(task);
    // Polls for about 1000 * 5 ms = 5 s, less than the 10 s for which the handler holds its reply,
    // so completion here comes from the cancel and not from an answer.
    for (int i = 0; i < 1000 && !task->is_completed(); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(task->is_completed());
    // Lets the late reply go; the checks after it show that it neither sets a result or an error
    // nor finishes the operation a second time.
    release();
    queue.wait_until_all_finished();
    EXPECT_FALSE(op->result());
    EXPECT_FALSE(op->error());
    EXPECT_EQ(log.count_starting_with("operation already finished"), 0);
    EXPECT_EQ(log.count_starting_with("op_error"), 0);
}

TEST_F(UrlConnOperationTest, CancelBeforeTheQueueStartsItSendsNothing) {
    OperationQueue queue("held", 1);
    auto blocker = make_op<CVTDelayOperation>();
    blocker->seconds = 0.2;
    auto op = make_op<CVTUrlConnOperation<>>();
    op->url = http.url("/ip");
    // The delay keeps op from starting for 0.2 s, which leaves time to cancel it while it is still
    // queued.
    op->add_dependency(blocker);
    // The false argument returns without waiting, so that cancel() comes before the dependency is
    // done.
    queue.add_operations({blocker, op}, false);
    op->cancel();
    queue.wait_until_all_finished();
    // A cancelled operation still has to reach the finished state, or the wait above would not
    // end.
    EXPECT_TRUE(op->is_finished());
    EXPECT_FALSE(op->data_task());
    EXPECT_TRUE(seen().empty());
}

}  // namespace
