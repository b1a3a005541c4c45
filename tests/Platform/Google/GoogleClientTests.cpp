// The REST client against the Gmail test server: authorised calls, paging, batches, retries and refreshes.
#include <gtest/gtest.h>

#include <thread>

#include "GooglePeer.h"
#include "LoopbackHttpServer.h"
#include "Platform/Foundation/UrlSession.h"
#include "Platform/Google/AccountAuthorizer.h"
#include "Platform/Google/GmailRequests.h"
#include "Platform/Google/GoogleRestClient.h"
#include "Platform/Foundation/TokenStore.h"
#include "Platform/Google/TokenSetAuthorization.h"

namespace vantor {
namespace {

using test::Capture;
using testpeer::Fault;
using Reply = std::expected<GoogleResponse, GoogleError>;
// The smallest message the sending tests need: two header lines, the empty line that ends the
// headers and a one-line body, with CRLF line ends as mail requires.
constexpr const char* kNote = "To: bob@vantor.test\r\nSubject: x\r\n\r\nhi\r\n";
using BatchOutcome = std::expected<BatchResult, GoogleError>;

// One server for the suite: stopping it waits for the connections the shared session keeps open.
class GoogleClientTest : public ::testing::Test {
protected:
    // The peer outlives each single test, so requests, faults and expired tokens of one test could
    // reach the next; the fixture's constructor therefore calls reset() on it first.
    static void SetUpTestSuite() { shared_peer_ = new test::GooglePeer(); }
    static void TearDownTestSuite() {
        delete shared_peer_;
        shared_peer_ = nullptr;
    }

    // Builds the chain that the tests drive: OAuth client and store, then the authorizer on top of
    // both, then the REST client on top of the authorizer. The signed-in state is fetched after
    // the reset, and the same state goes to the store and to the authorizer, so the two start in
    // agreement.
    GoogleClientTest() : peer_(*shared_peer_) {
        peer_.reset();
        oauth_ = std::make_shared<OAuthClient>(peer_.settings());
        store_ = std::make_shared<MemoryTokenStore>();
        auto state = peer_.signed_in_state();
        // Stored under the same identifier that the authorizer gets on the next line; the tests
        // about writing back a refresh look it up there. EXPECT stands here because gtest's fatal
        // assertions cannot be used in a constructor.
        EXPECT_TRUE(store_->set("zguid-alice", token_set_of(state.serialize())));
        authorizer_ = AccountAuthorizer::make("zguid-alice", state, oauth_, store_);
        client_ = make_client(authorizer_);
    }

    // Takes the authorizer as a parameter so that a test can pair the peer's addresses and the
    // quick policy with another sign-in state, as the tests with expired or revoked tokens do.
    std::shared_ptr<GoogleRestClient> make_client(std::shared_ptr<AccountAuthorizer> authorizer) {
        // Only the waits are shortened. With base 10 ms and cap 40 ms the four waits before tries
        // 2 to 5 are at most 10, 20, 40 and 40 ms, so a call that uses up its tries is done in a
        // fraction of a second. The number of tries keeps its default, on which the counts of 5
        // below rest.
        RetryPolicy fast;
        fast.base = std::chrono::milliseconds(10);
        fast.cap = std::chrono::milliseconds(40);
        return GoogleRestClient::make(std::move(authorizer), peer_.settings().gmail_base_url,
                                      peer_.settings().gmail_batch_url(), fast);
    }

    // Turns the handler interface into a plain return value: the handler fills the capture, and
    // get() hands out the outcome. The result is either a response or an error, so the tests check
    // it before they look inside.
    Reply call(GoogleRequest request) {
        Capture<Reply> reply;
        client_->execute(std::move(request), reply.handler());
        return reply.get();
    }

    // Gives no identifiers of its own, so the outcome is keyed by position counted from 1: the
    // first call is "1", the second "2". The tests below look up successes and failures by these
    // keys.
    BatchOutcome batch(std::vector<GoogleRequest> calls) {
        Capture<BatchOutcome> reply;
        client_->execute_batch(std::move(calls), reply.handler());
        return reply.get();
    }

    // Builds count message gets by walking the account's ids in order and starting again at the
    // front. With five ids, gets(7) asks for ids 0 to 4 and then 0 and 1, so a count above the
    // mailbox size repeats messages. The mailbox must hold at least one message, because the index
    // is taken modulo its size.
    std::vector<GoogleRequest> gets(int count) {
        auto ids = peer_.server.message_ids(test::GooglePeer::account);
        std::vector<GoogleRequest> calls;
        for (int i = 0; i < count; ++i) calls.push_back(gmail::messages_get(ids[static_cast<std::size_t>(i) % ids.size()], "minimal"));
        return calls;
    }

    // A pointer and not an object, so that the server starts in SetUpTestSuite and not while the
    // program's static objects are being initialised.
    static inline test::GooglePeer* shared_peer_ = nullptr;
    test::GooglePeer& peer_;
    std::shared_ptr<OAuthClient> oauth_;
    std::shared_ptr<MemoryTokenStore> store_;
    std::shared_ptr<AccountAuthorizer> authorizer_;
    // A test that needs other waits or another sign-in may assign a new client here; call() and
    // batch() then go through the replacement.
    std::shared_ptr<GoogleRestClient> client_;
};

TEST_F(GoogleClientTest, AuthorisedGetAnswersWithTheProfile) {
    auto reply = call(gmail::get_profile());
    ASSERT_TRUE(reply) << reply.error().description();
    EXPECT_EQ(reply->json["emailAddress"], test::GooglePeer::account);
    // This call is the latest request the server has logged, so back() is its entry, and the
    // account in it is the one the server attached to the request.
    auto logged = peer_.server.requests().back();
    EXPECT_EQ(logged.account, test::GooglePeer::account);

    // A caller with a reader of its own gets the text alone.
    Capture<Reply> text;
    // Only read_json is changed; the response then has a null json while body still holds the
    // text. Parsing that text by hand must give the same document as the first call.
    client_->execute(gmail::get_profile(), text.handler(), {.read_json = false});
    auto unread = text.get();
    ASSERT_TRUE(unread) << unread.error().description();
    EXPECT_TRUE(unread->json.is_null());
    EXPECT_EQ(nlohmann::json::parse(unread->body), reply->json);
}

TEST_F(GoogleClientTest, ListCallsArePagedWithTheirTokens) {
    // A set, so a message that turned up on two pages would leave fewer than five entries and fail
    // the last check.
    std::set<std::string> seen;
    // Empty in the first round, which asks for the first page; afterwards it holds the token of
    // the page just read, and an empty result from next_page_token ends the loop.
    std::optional<std::string> token;
    int pages = 0;
    // Each round builds a fresh request and sets the token and page size on it. Five messages at
    // two a page come as 2, 2 and 1, hence three rounds.
    do {
        auto request = gmail::messages_list({});
        set_page(request, token, 2);
        auto reply = call(request);
        ASSERT_TRUE(reply) << reply.error().description();
        for (const auto& message : reply->json["messages"]) seen.insert(message["id"].get<std::string>());
        EXPECT_LE(reply->json["messages"].size(), 2u);
        token = next_page_token(reply->json);
        // The limit of ten in the loop condition ends the test even if the server kept handing out
        // tokens.
        ++pages;
    } while (token && pages < 10);
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(seen.size(), 5u);
}

TEST_F(GoogleClientTest, AllPagesAreJoinedInPageOrder) {
    // The list in one piece gives the reference order against which the joined pages are compared.
    auto whole = call(gmail::messages_list({}));
    ASSERT_TRUE(whole);
    // With two messages a page, a limit of 10 pages reaches the end: 2 + 2 + 1 = 5 messages and no
    // token left. A limit of 2 stops at 2 + 2 = 4 and must keep nextPageToken, by which a caller
    // can tell that the list goes on.
    struct Case {
        int max_pages;
        std::size_t messages;
        bool more;
    } cases[] = {{10, 5, false}, {2, 4, true}};
    for (const auto& c : cases) {
        auto request = gmail::messages_list({});
        set_page(request, std::nullopt, 2);
        Capture<Reply> reply;
        client_->execute_all_pages(request, reply.handler(), {}, c.max_pages);
        auto joined = reply.get();
        ASSERT_TRUE(joined) << joined.error().description();
        ASSERT_EQ(joined->json["messages"].size(), c.messages);
        // Compared position by position, so pages joined in the wrong order fail even when the
        // right messages are there.
        for (std::size_t i = 0; i < c.messages; ++i) EXPECT_EQ(joined->json["messages"][i], whole->json["messages"][i]);
        EXPECT_EQ(joined->json.contains("nextPageToken"), c.more);
    }
}

TEST_F(GoogleClientTest, BatchOfThreeAnswersEveryCall) {
    auto reply = batch(gets(3));
    ASSERT_TRUE(reply) << reply.error().description();
    EXPECT_TRUE(reply->all_succeeded());
    ASSERT_EQ(reply->successes.size(), 3u);
    auto ids = peer_.server.message_ids(test::GooglePeer::account);
    // The keys count from 1 and the ids from 0, so key "3" belongs to ids[2].
    EXPECT_EQ(reply->successes.at("1").json()["id"], ids[0]);
    EXPECT_EQ(reply->successes.at("3").json()["id"], ids[2]);
    // The three gets travelled inside a single POST, and the server's log still shows them as
    // three separate gets.
    EXPECT_EQ(peer_.count("POST", "/batch/gmail/v1"), 1);
    EXPECT_EQ(peer_.count("GET", "/gmail/v1/users/me/messages/", true), 3);
}

TEST_F(GoogleClientTest, BatchIsSplitAtOneHundredCallsAndAtTheQuota) {
    // The server refuses more than 100 calls in one batch, and charges each call against the one-second quota
    // of 250 units: cheap calls are cut at 100, message gets (5 units) at 50.
    std::vector<GoogleRequest> label_gets(150, gmail::labels_get("INBOX"));
    struct Case {
        std::vector<GoogleRequest> calls;
        std::vector<int> sizes;
    } cases[] = {{label_gets, {100, 50}}, {gets(150), {50, 50, 50}}};
    for (auto& c : cases) {
        // Without this the second case would also count the batches that the first one left in the
        // log.
        peer_.server.clear_requests();
        auto reply = batch(c.calls);
        ASSERT_TRUE(reply) << reply.error().description();
        EXPECT_EQ(reply->successes.size(), 150u);
        EXPECT_TRUE(reply->all_succeeded());
        // Rebuilds the batch sizes from the log. A POST to the batch path opens a new entry at 0,
        // and the calls logged with in_batch after it are added to that entry. A value of -1 in
        // current means no batch has been seen yet, which keeps sizes.back() from being used on an
        // empty vector.
        std::vector<int> sizes;
        int current = -1;
        for (const auto& request : peer_.server.requests()) {
            if (!request.in_batch && request.path == "/batch/gmail/v1") sizes.push_back(current = 0);
            else if (request.in_batch && current >= 0) ++sizes.back();
        }
        EXPECT_EQ(sizes, c.sizes);
    }
}

TEST_F(GoogleClientTest, BatchWithAFailingCallIsNotASuccess) {
    auto calls = gets(2);
    // The unknown id goes between two good ones, so the failure must carry key "2" while the calls
    // on both sides of it succeed.
    calls.insert(calls.begin() + 1, gmail::messages_get("ffffffffffff", "minimal"));
    auto reply = batch(calls);
    // The outcome as a whole is a value and not an error: a refusal of one call is recorded in
    // failures, and all_succeeded() is what tells the caller about it.
    ASSERT_TRUE(reply) << reply.error().description();
    EXPECT_FALSE(reply->all_succeeded());
    EXPECT_EQ(reply->successes.size(), 2u);
    ASSERT_EQ(reply->failures.size(), 1u);
    const GoogleError& failure = reply->failures.at("2");
    EXPECT_EQ(failure.code(), 404);
    EXPECT_TRUE(failure.error.is_domain(error_domain::http));
    EXPECT_EQ(peer_.count("POST", "/batch/gmail/v1"), 1);  // a 404 is final: no second round
}

TEST_F(GoogleClientTest, RateLimitedCallsInsideABatchAreSentAgain) {
    auto ids = peer_.server.message_ids(test::GooglePeer::account);
    Fault fault;
    // The fault covers the path of the second message alone, so the calls beside it are answered
    // in the first round.
    fault.path_prefix = "/gmail/v1/users/me/messages/" + ids[1];
    fault.status = 429;
    fault.retry_after_seconds = 0;
    // Two refusals, then the normal answer. Round 1 carries three calls, rounds 2 and 3 the
    // limited one, which gives 3 POSTs and 3 + 1 + 1 = 5 gets.
    fault.times = 2;
    peer_.server.inject_fault(fault);
    auto reply = batch(gets(3));
    ASSERT_TRUE(reply) << reply.error().description();
    EXPECT_TRUE(reply->all_succeeded());
    EXPECT_EQ(peer_.count("POST", "/batch/gmail/v1"), 3);
    // Only the limited call went again.
    EXPECT_EQ(peer_.count("GET", "/gmail/v1/users/me/messages/", true), 5);
}

TEST_F(GoogleClientTest, BatchStillRateLimitedAfterTheTriesReportsTheFailures) {
    auto ids = peer_.server.message_ids(test::GooglePeer::account);
    Fault fault;
    fault.path_prefix = "/gmail/v1/users/me/messages/" + ids[0];
    // Gmail reports some rate limits as 403 and not 429; the reason is what tells them from a
    // lasting refusal, so it has to reach the client for the retries to happen.
    fault.status = 403;
    fault.reason = "userRateLimitExceeded";
    peer_.server.inject_fault(fault);
    auto reply = batch(gets(2));
    ASSERT_TRUE(reply) << reply.error().description();
    // The call that used up its tries ends in failures with the status and reason the server gave
    // it; the answer of the other call is kept and not thrown away with it.
    ASSERT_EQ(reply->failures.size(), 1u);
    EXPECT_EQ(reply->failures.at("1").code(), 403);
    EXPECT_EQ(reply->failures.at("1").reason, "userRateLimitExceeded");
    EXPECT_EQ(reply->successes.size(), 1u);
    EXPECT_EQ(peer_.count("POST", "/batch/gmail/v1"), 5);
}

TEST_F(GoogleClientTest, BatchRefusedAsAWholeFailsWithTheError) {
    Fault fault;
    // The fault sits on the batch address itself, so there is no multipart reply to take apart.
    // The error becomes that of the whole outcome, after the same five tries a single call gets.
    fault.path_prefix = "/batch/gmail/v1";
    fault.status = 503;
    peer_.server.inject_fault(fault);
    auto reply = batch(gets(3));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code(), 503);
    EXPECT_EQ(peer_.count("POST", "/batch/gmail/v1"), 5);
}

TEST_F(GoogleClientTest, QuotaLimitedBatchEventuallySucceeds) {
    peer_.server.set_quota_enabled(true);
    peer_.server.set_quota_limit(100);  // 20 message gets a second
    // The limit comes without Retry-After: the client's own backoff (the real one, a second and more over its
    // tries) has to outlast the server's one-second window.
    client_ = GoogleRestClient::make(authorizer_, peer_.settings().gmail_base_url, peer_.settings().gmail_batch_url());
    // At 5 units a get, 30 gets need 150 units, while one window holds 100. They cannot all pass
    // in the same second, so at least one more round must follow in a later window.
    auto reply = batch(gets(30));
    ASSERT_TRUE(reply) << reply.error().description();
    EXPECT_EQ(reply->successes.size(), 30u);
    // A lower bound, since the exact number of rounds depends on how the waits fall against the
    // server's window.
    EXPECT_GE(peer_.count("POST", "/batch/gmail/v1"), 2);
}

TEST_F(GoogleClientTest, TooManyRequestsWithRetryAfterIsRetriedThenSucceeds) {
    Fault fault;
    fault.path_prefix = "/gmail/v1/users/me/profile";
    fault.status = 429;
    fault.retry_after_seconds = 1;
    // One refusal and then the normal answer, which makes two GETs in the log.
    fault.times = 1;
    peer_.server.inject_fault(fault);
    // The steady clock is not moved by changes of the system time. The check below asks for 900 ms
    // although the server demands 1 s, which leaves room for timer inaccuracy.
    auto started = std::chrono::steady_clock::now();
    auto reply = call(gmail::get_profile());
    ASSERT_TRUE(reply) << reply.error().description();
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));  // Retry-After won over 10 ms
    EXPECT_EQ(peer_.count("GET", "/gmail/v1/users/me/profile"), 2);
}

TEST_F(GoogleClientTest, OnlyRateLimitsAndServerErrorsAreRetried) {
    // The status alone does not decide: 403 is sent five times with a rate limit as its reason and
    // once with insufficientPermissions. The server errors 500 and 503 are retried here because
    // reading a profile can be repeated without effect.
    struct Case {
        int status;
        std::string reason;
        int sends;
    } cases[] = {{503, "", 5}, {500, "", 5}, {403, "rateLimitExceeded", 5}, {403, "insufficientPermissions", 1}, {400, "", 1}};
    for (const auto& c : cases) {
        peer_.server.clear_requests();
        Fault fault;
        fault.path_prefix = "/gmail/v1/users/me/profile";
        fault.status = c.status;
        fault.reason = c.reason;
        fault.retry_after_seconds = -1;
        int id = peer_.server.inject_fault(fault);
        auto reply = call(gmail::get_profile());
        // Removed by its id before the checks, because a fatal assertion leaves the function at
        // once, and because the fault would otherwise still cover the same path in the next case.
        peer_.server.clear_fault(id);
        ASSERT_FALSE(reply) << c.status;
        EXPECT_EQ(reply.error().code(), c.status);
        // A case with an empty reason compares the value with itself; the check therefore bears on
        // the two cases that name a reason.
        EXPECT_EQ(reply.error().reason, c.reason.empty() ? reply.error().reason : c.reason);
        EXPECT_EQ(peer_.count("GET", "/gmail/v1/users/me/profile"), c.sends) << c.status << " " << c.reason;
    }
}

TEST_F(GoogleClientTest, CallWithRetrySwitchedOffIsSentOnce) {
    Fault fault;
    fault.path_prefix = "/gmail/v1/users/me/profile";
    fault.status = 503;
    peer_.server.inject_fault(fault);
    Capture<Reply> reply;
    // Only retry is changed. The same 503 that is sent five times under the default options must
    // now reach the caller after one send.
    client_->execute(gmail::get_profile(), reply.handler(), {.retry = false});
    ASSERT_FALSE(reply.get());
    EXPECT_EQ(peer_.count("GET", "/gmail/v1/users/me/profile"), 1);
}

TEST_F(GoogleClientTest, DroppedConnectionIsRetriedOnlyForRepeatableCalls) {
    Fault fault;
    fault.path_prefix = "/gmail/v1/users/me/profile";
    fault.drop_connection = true;
    // Three dropped connections and then an answer: the get reaches the server four times, still
    // within its five tries.
    fault.times = 3;
    peer_.server.inject_fault(fault);
    ASSERT_TRUE(call(gmail::get_profile()));
    EXPECT_EQ(peer_.count("GET", "/gmail/v1/users/me/profile"), 4);

    // The last answer left a kept-alive connection waiting, which the transport would take and, finding it
    // closed, send on again by itself. A send goes over a fresh connection: it reaches the server once, and
    // the dropped connection is the caller's failure.
    fault.path_prefix = "/gmail/v1/users/me/messages/send";
    fault.times = -1;
    peer_.server.inject_fault(fault);
    auto sent = call(gmail::messages_send(kNote, std::nullopt));
    ASSERT_FALSE(sent);
    // A dropped connection leaves no HTTP status, so the client cannot know whether the server had
    // already acted on the message. Sending it again could deliver it twice, and the failure is
    // handed to the caller instead.
    EXPECT_TRUE(sent.error().is_transport());
    EXPECT_EQ(peer_.count("POST", "/gmail/v1/users/me/messages/send"), 1);
}

TEST_F(GoogleClientTest, ABatchHoldingASendIsNeverSentTwice) {
    ASSERT_TRUE(call(gmail::get_profile()));  // a kept-alive connection waits
    Fault fault;
    fault.path_prefix = "/batch/gmail/v1";
    fault.drop_connection = true;
    // The first POST is dropped, the second passes. The send was in the first and is left out of
    // the second, so the log shows 2 POSTs, 2 gets and no send.
    fault.times = 1;
    peer_.server.inject_fault(fault);
    auto calls = gets(2);
    calls.push_back(gmail::messages_send(kNote, std::nullopt));
    auto reply = batch(std::move(calls));
    ASSERT_TRUE(reply) << reply.error().description();
    // The reads went again on their own; the send is the caller's to decide.
    EXPECT_EQ(reply->successes.size(), 2u);
    ASSERT_EQ(reply->failures.size(), 1u);
    EXPECT_TRUE(reply->failures.at("3").is_transport());
    EXPECT_EQ(peer_.count("POST", "/batch/gmail/v1"), 2);
    EXPECT_EQ(peer_.count("POST", "/gmail/v1/users/me/messages/send", true), 0);
    EXPECT_EQ(peer_.count("GET", "/gmail/v1/users/me/messages/", true), 2);
}

// After a 500, 502 or 504 a send may have gone: only the rate limits, given before anything is done, send it
// again, alone or inside a batch. Reads keep their retries.
TEST_F(GoogleClientTest, ASendIsRetriedOnlyAfterARateLimit) {
    // The send counts differ from those of the profile get: a 503 there is tried five times, here
    // once. A 429 and a 403 with a rate limit reason are still sent five times.
    struct Case {
        int status;
        std::string reason;
        int sends;
    } cases[] = {{500, "", 1}, {502, "", 1}, {503, "", 1}, {504, "", 1}, {429, "", 5}, {403, "userRateLimitExceeded", 5}};
    for (const auto& c : cases) {
        // Adds the status to the message of any check that fails inside the loop, most of which do
        // not print it themselves.
        SCOPED_TRACE(c.status);
        peer_.server.clear_requests();
        Fault fault;
        fault.path_prefix = "/gmail/v1/users/me/messages/send";
        fault.status = c.status;
        fault.reason = c.reason;
        fault.retry_after_seconds = 0;
        int id = peer_.server.inject_fault(fault);
        auto alone = call(gmail::messages_send(kNote, std::nullopt));
        ASSERT_FALSE(alone);
        EXPECT_EQ(alone.error().code(), c.status);
        EXPECT_EQ(peer_.count("POST", "/gmail/v1/users/me/messages/send"), c.sends);

        // In a batch, beside a read that fails the same way once.
        peer_.server.clear_requests();
        auto ids = peer_.server.message_ids(test::GooglePeer::account);
        // The read gets the same status and reason as the send, but a single time. It must come
        // back as a success even for a 500, where the send beside it is final: the decision to
        // retry is made for each call and not for the batch.
        Fault read_fault = fault;
        read_fault.path_prefix = "/gmail/v1/users/me/messages/" + ids[0];
        read_fault.times = 1;
        peer_.server.inject_fault(read_fault);
        auto calls = gets(1);
        calls.push_back(gmail::messages_send(kNote, std::nullopt));
        auto reply = batch(std::move(calls));
        // This id belongs to the fault on the send. The one on the read was limited to a single
        // use and needs no removal.
        peer_.server.clear_fault(id);
        ASSERT_TRUE(reply) << reply.error().description();
        EXPECT_EQ(reply->successes.count("1"), 1u);
        ASSERT_EQ(reply->failures.count("2"), 1u);
        EXPECT_EQ(reply->failures.at("2").code(), c.status);
        // For a 500 the send is part of the first batch alone, which gives 1; for a 429 it goes
        // along in five rounds.
        EXPECT_EQ(peer_.count("POST", "/gmail/v1/users/me/messages/send", true), c.sends);
    }
}

TEST_F(GoogleClientTest, ACallTheBatchReplyLeavesOutCarriesTheMissingPartCode) {
    // A batch endpoint that answers only the first call of every request.
    test::LoopbackHttpServer partial;
    int requests = 0;
    partial.server().Post("/batch/gmail/v1", [&requests](const httplib::Request&, httplib::Response& res) {
        ++requests;
        // The reply is fixed, whatever the request holds: it answers the call whose content id is
        // item-0. The repeated delete must therefore keep its own id from round to round. Were it
        // numbered from 0 again, this reply would answer it and key "2" would be a success.
        res.set_content("--b\r\nContent-Type: application/http\r\nContent-ID: <response-item-0>\r\n\r\n"
                        "HTTP/1.1 204 No Content\r\n\r\n\r\n--b--\r\n",
                        "multipart/mixed; boundary=b");
    });
    partial.start();
    // The waits shrink to almost nothing, while max_tries keeps its default and serves below as
    // the expected number of requests.
    RetryPolicy fast;
    fast.base = std::chrono::milliseconds(1);
    auto client = GoogleRestClient::make(authorizer_, partial.url(""), partial.url("/batch/gmail/v1"), fast);
    Capture<BatchOutcome> reply;
    client->execute_batch({gmail::messages_delete("1"), gmail::messages_delete("2"), gmail::messages_send(kNote, {})},
                          reply.handler());
    auto result = reply.get();
    ASSERT_TRUE(result) << result.error().description();
    EXPECT_EQ(result->successes.count("1"), 1u);
    ASSERT_EQ(result->failures.size(), 2u);
    // The delete step drops failures with this code.
    EXPECT_EQ(result->failures.at("2").code(), batch_missing_part_code);
    EXPECT_EQ(result->failures.at("3").code(), batch_missing_part_code);
    // Pins the number and not just the name, so that a change of the constant is noticed here.
    EXPECT_EQ(batch_missing_part_code, -3001);
    // The repeatable delete was asked again; the send was not (it left with the first request only).
    EXPECT_EQ(requests, fast.max_tries);
}

TEST_F(GoogleClientTest, RejectedTokenIsRefreshedOnceAndTheCallRetried) {
    // Copied before the call, because the refresh replaces the token inside the authorizer.
    std::string old_token = authorizer_->state().access_token;
    // The tokens expire on the server alone; by the client's own reckoning the token is still
    // good. It is therefore sent, refused and refreshed, and the call is sent again: two GETs
    // around one token request.
    peer_.server.expire_access_tokens();
    auto reply = call(gmail::get_profile());
    ASSERT_TRUE(reply) << reply.error().description();
    EXPECT_EQ(peer_.count("POST", "/token"), 1);
    EXPECT_EQ(peer_.count("GET", "/gmail/v1/users/me/profile"), 2);
    EXPECT_NE(authorizer_->state().access_token, old_token);
    // The refreshed authorization was written back for the account.
    auto stored = authorization_of(store_->get("zguid-alice").value_or(CVTTokenSet{}));
    ASSERT_TRUE(stored);
    // Both tokens are compared, since an entry written back with the new access token but without
    // its refresh token could not be refreshed again later.
    EXPECT_EQ(stored->access_token, authorizer_->state().access_token);
    EXPECT_EQ(stored->refresh_token, authorizer_->state().refresh_token);
}

TEST_F(GoogleClientTest, RefreshNeverRevivesARemovedAccountOrOverwritesANewerSignIn) {
    // An empty stored value stands for an account that has been removed. The other case holds a
    // sign-in that differs from the one the authorizer still works with.
    struct Case {
        const char* name;
        std::optional<CVTTokenSet> stored;
    } cases[] = {{"removed", std::nullopt}, {"signed in again", token_set_of(peer_.signed_in_state().serialize())}};
    for (const auto& c : cases) {
        // Both cases begin with an empty entry; the second one then puts the newer sign-in in its
        // place before the refresh happens.
        ASSERT_TRUE(store_->remove("zguid-alice"));
        if (c.stored) {
            ASSERT_TRUE(store_->set("zguid-alice", *c.stored));
        }
        peer_.server.expire_access_tokens();
        auto reply = call(gmail::get_profile());
        // The call succeeds in both cases: the refreshed token serves the running client, and
        // merely its way into the store is closed.
        ASSERT_TRUE(reply) << c.name;
        // get() returns an optional, so one comparison covers both outcomes: still nothing stored,
        // or still exactly the newer sign-in.
        EXPECT_EQ(store_->get("zguid-alice"), c.stored) << c.name;
    }
}

TEST_F(GoogleClientTest, SecondRejectionAfterTheRefreshFails) {
    Fault fault;
    fault.path_prefix = "/gmail/v1/users/me/profile";
    // The fault refuses the path whatever token comes with it, so a refreshed token is refused as
    // well. One refresh and one repeat is the limit; without it the client would go round between
    // refresh and refusal.
    fault.status = 401;
    peer_.server.inject_fault(fault);
    auto reply = call(gmail::get_profile());
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code(), 401);
    EXPECT_EQ(peer_.count("POST", "/token"), 1);
    EXPECT_EQ(peer_.count("GET", "/gmail/v1/users/me/profile"), 2);
}

TEST_F(GoogleClientTest, RejectedTokensInsideABatchAreRefreshedOnce) {
    peer_.server.expire_access_tokens();
    auto reply = batch(gets(4));
    ASSERT_TRUE(reply) << reply.error().description();
    // Four refused calls lead to one token request and not four, and a second batch carries them
    // all with the new token.
    EXPECT_EQ(reply->successes.size(), 4u);
    EXPECT_EQ(peer_.count("POST", "/token"), 1);
    EXPECT_EQ(peer_.count("POST", "/batch/gmail/v1"), 2);
}

TEST_F(GoogleClientTest, ConcurrentCallsWaitForOneRefresh) {
    AuthState expired = peer_.signed_in_state();
    // Expired by the client's own clock, so the calls wait for a refresh before anything is sent.
    // That is why the log ends with 12 profile requests and not 24.
    expired.expires_at = AuthState::Clock::now() - std::chrono::minutes(1);
    // The server drops the old tokens too: a call that went out without waiting would be refused
    // and show up as an extra GET.
    peer_.server.expire_access_tokens();
    auto authorizer = AccountAuthorizer::make("zguid-alice", expired, oauth_, store_);
    auto client = make_client(authorizer);
    // A slow token endpoint keeps the refresh open while the calls arrive.
    Fault slow;
    slow.path_prefix = "/token";
    slow.delay = std::chrono::milliseconds(300);
    peer_.server.inject_fault(slow);

    constexpr int kCalls = 12;
    // Sized once and not grown afterwards, because the threads hold references to its elements.
    std::vector<Capture<Reply>> replies(kCalls);
    std::vector<std::thread> threads;
    for (auto& reply : replies) {
        threads.emplace_back([&client, &reply] { client->execute(gmail::get_profile(), reply.handler()); });
    }
    // Joining waits until execute() has returned in each thread, not until the answers are there;
    // get() in the next loop collects those.
    for (auto& thread : threads) thread.join();
    for (auto& reply : replies) {
        auto value = reply.get();
        EXPECT_TRUE(value) << value.error().description();
    }
    EXPECT_EQ(peer_.count("POST", "/token"), 1);
    EXPECT_EQ(peer_.count("GET", "/gmail/v1/users/me/profile"), kCalls);
}

TEST_F(GoogleClientTest, FailedRefreshReachesEveryWaitingCall) {
    AuthState revoked = peer_.signed_in_state();
    // Being expired forces a refresh, and the unknown refresh token makes it fail, so no access
    // token can be had for either call.
    revoked.expires_at = AuthState::Clock::now() - std::chrono::minutes(1);
    revoked.refresh_token = "not-a-refresh-token";
    auto client = make_client(AccountAuthorizer::make("zguid-alice", revoked, oauth_, store_));
    Capture<Reply> first;
    Capture<Reply> second;
    client->execute(gmail::get_profile(), first.handler());
    client->execute(gmail::get_profile(), second.handler());
    for (auto* reply : {&first, &second}) {
        auto value = reply->get();
        ASSERT_FALSE(value);
        // Nothing but a new sign-in helps.
        EXPECT_TRUE(value.error().error.is(login_error::sign_in_expired)) << value.error().description();
        // The reason keeps the code the token endpoint gave, while the error itself is the login
        // error on which the caller can act.
        EXPECT_EQ(value.error().reason, "invalid_grant");
    }
    // Without an access token there is nothing to send, so neither call reaches the Gmail address.
    EXPECT_EQ(peer_.count("GET", "/gmail/v1/users/me/profile"), 0);
}

TEST_F(GoogleClientTest, CancelStopsTheWaitBeforeTheNextTry) {
    RetryPolicy slow;
    // Base and cap are equal, and a wait lies between half and all of its full length. The pause
    // before the second try is thus at least 2.5 s, well above the limits of 1 s and 2 s used
    // below.
    slow.base = std::chrono::seconds(5);
    slow.cap = std::chrono::seconds(5);
    auto client = GoogleRestClient::make(authorizer_, peer_.settings().gmail_base_url, {}, slow);
    Fault fault;
    fault.path_prefix = "/gmail/v1/users/me/profile";
    fault.status = 503;
    peer_.server.inject_fault(fault);
    Capture<Reply> reply;
    auto ticket = client->execute(gmail::get_profile(), reply.handler());
    while (peer_.count("GET", "/gmail/v1/users/me/profile") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The log shows that the request has arrived, not that its answer is back. The pause lets the
    // 503 reach the client, so that the cancel falls into the wait between two tries.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto started = std::chrono::steady_clock::now();
    ticket->cancel();
    // Two seconds is less than the shortest possible wait, so an outcome that came only with the
    // next try would be too late here.
    auto value = reply.get(std::chrono::seconds(2));
    ASSERT_FALSE(value);
    EXPECT_TRUE(value.error().is_cancelled());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_EQ(peer_.count("GET", "/gmail/v1/users/me/profile"), 1);
}

TEST_F(GoogleClientTest, BatchCallsWithDuplicateIdentifiersAreRefused) {
    Capture<BatchOutcome> reply;
    // Identifiers are the keys of the outcome, so with two equal ones the answer of one call would
    // hide the other's. The refusal comes before anything is sent.
    client_->execute_batch(gets(2), reply.handler(), {"same", "same"});
    auto value = reply.get();
    ASSERT_FALSE(value);
    EXPECT_TRUE(value.error().error.is(operation_error::invalid_parameter));
    EXPECT_EQ(peer_.count("POST", "/batch/gmail/v1"), 0);
}

// The whole sign-in against the server: authorisation with PKCE, the loopback redirect, the code exchange.
TEST_F(GoogleClientTest, SignInExchangesTheCodeForTokens) {
    test::LoopbackHttpServer redirect;
    redirect.server().set_keep_alive_max_count(1);  // so stopping it does not wait for the shared session
    std::promise<std::string> query;
    // The server hands over the query already decoded, while code_from_redirect takes the raw
    // text. The parameters are therefore encoded and joined again. The promise takes a single
    // value, so the handler counts on one visit.
    redirect.server().Get("/", [&](const httplib::Request& request, httplib::Response& response) {
        std::string text;
        for (const auto& [name, value] : request.params) text += (text.empty() ? "" : "&") + percent_encode(name) + "=" + percent_encode(value);
        query.set_value(text);
        response.set_content("ok", "text/plain");
    });
    redirect.start();

    auto request = oauth_->authorization_request({"openid", "https://mail.google.com/"}, redirect.url("/"), test::GooglePeer::account);
    ASSERT_TRUE(request);
    Capture<bool> opened;
    // The session takes the browser's place: it opens the authorisation page and follows the
    // redirect to the loopback server, which completes the promise.
    auto task = UrlSession::shared().data_task(UrlRequest(request->url), [&opened](auto, auto, auto failure) {
        opened.handler()(!failure);
    });
    task->resume();
    ASSERT_TRUE(opened.get());
    auto code = OAuthClient::code_from_redirect(query.get_future().get(), request->state);
    ASSERT_TRUE(code) << code.error().text();

    Capture<std::expected<AuthState, GoogleError>> exchanged;
    // The request goes along with the code because it holds the verifier that matches the
    // challenge sent earlier.
    oauth_->exchange_code(*code, *request, exchanged.handler());
    auto state = exchanged.get();
    ASSERT_TRUE(state) << state.error().description();
    EXPECT_FALSE(state->refresh_token.empty());
    EXPECT_TRUE(state->has_fresh_access_token(AuthState::Clock::now(), std::chrono::seconds(60)));

    // A second exchange of the same code, or one with another verifier, is refused.
    Capture<std::expected<AuthState, GoogleError>> again;
    // Code and verifier are the same as before, so what the server refuses here is the second use
    // of the code.
    oauth_->exchange_code(*code, *request, again.handler());
    EXPECT_EQ(again.get().error().reason, "invalid_grant");

    // The new tokens are put to use without an identifier or a store, so the call that follows
    // rests on the exchanged state alone.
    client_ = make_client(AccountAuthorizer::make({}, *state, oauth_, nullptr));
    auto profile = call(gmail::get_profile());
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->json["emailAddress"], test::GooglePeer::account);
}

}  // namespace
}  // namespace vantor
