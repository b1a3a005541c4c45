// Quota pacing: the cost table, the moving window's arithmetic, and a burst against the test server's meter.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>

#include "GooglePeer.h"
#include "LoopbackHttpServer.h"
#include "Platform/Google/AccountAuthorizer.h"
#include "Platform/Google/GmailQuota.h"
#include "Platform/Google/GmailRequests.h"
#include "Platform/Google/GoogleRestClient.h"
#include "Platform/Foundation/TokenStore.h"
#include "Platform/Google/QuotaPacer.h"

namespace vantor {
namespace {

using namespace std::chrono_literals;

TEST(GmailQuotaTest, EachCallIsChargedItsMethodsUnits) {
    struct Case {
        GoogleRequest request;
        std::string method;
        int units;
    } cases[] = {
        {gmail::messages_get("m1", "minimal"), "messages.get", 5},
        {gmail::threads_get("t1"), "threads.get", 10},
        {gmail::threads_list({}), "threads.list", 10},
        {gmail::messages_list({}), "messages.list", 5},
        {gmail::labels_get("INBOX"), "labels.get", 1},
        {gmail::labels_list(), "labels.list", 1},
        {gmail::labels_create({{"name", "x"}}), "labels.create", 5},
        {gmail::labels_delete("Label_1"), "labels.delete", 5},
        {gmail::history_list("12", std::nullopt, {}), "history.list", 2},
        {gmail::messages_modify("m1", std::nullopt, std::nullopt), "messages.modify", 5},
        {gmail::messages_batch_modify({"m1"}, std::nullopt, std::nullopt), "messages.batchModify", 50},
        {gmail::messages_send("raw", std::nullopt), "messages.send", 100},
        {gmail::attachments_get("m1", "a1"), "messages.attachments.get", 5},
        {gmail::drafts_create("raw", std::nullopt), "drafts.create", 10},
        {gmail::drafts_send("d1"), "drafts.send", 100},
        {gmail::threads_delete("t1"), "threads.delete", 20},
        {gmail::get_profile(), "getProfile", 1},
        {gmail::send_as_list(), "settings.sendAs.list", 1},
        {GoogleRequest("GET", "/gmail/v1/users/me/someNewThing"), "someNewThing.list", 5},  // unknown: a get's price
        {GoogleRequest("GET", "/calendar/v3/users/me/calendarList"), "", 0},                  // not Gmail: free
        {GoogleRequest("GET", "https://example.test/photo.png"), "", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gmail_quota::method_name(c.request), c.method) << c.request.path;
        EXPECT_EQ(gmail_quota::units(c.request), c.units) << c.request.path;
    }
    EXPECT_EQ(gmail_quota::units(std::vector<GoogleRequest>{gmail::threads_get("a"), gmail::messages_get("b"),
                                                            gmail::labels_get("c")}),
              16);
}

TEST(QuotaWindowTest, UnitsAreHeldFromSendUntilOneWindowAfterTheAnswer) {
    using Clock = QuotaWindow::Clock;
    const Clock::time_point t0{};
    QuotaWindow window(250, 1s);
    auto a = window.take(200);
    // In flight: only its answer can make room for what does not fit beside it.
    EXPECT_TRUE(window.fits(50, t0));
    EXPECT_FALSE(window.fits(51, t0));
    EXPECT_EQ(window.room_at(100, t0), std::nullopt);
    window.release(a, t0 + 300ms);
    auto b = window.take(50);
    window.release(b, t0 + 600ms);
    struct Case {
        Clock::duration at;
        int units;
        bool fits;
        std::optional<Clock::duration> room_at;  // from t0
    } cases[] = {
        {500ms, 1, false, 1300ms},   // 250 held until the first answer's window ends
        {1299ms, 200, false, 1300ms},
        {1300ms, 200, true, 1300ms},  // a's 200 left, b's 50 still held
        {1300ms, 201, false, 1600ms},
        {1600ms, 250, true, 1600ms},
        {500ms, 400, false, 1600ms},  // above the capacity: only into an empty window
        {1600ms, 400, true, 1600ms},
    };
    for (const auto& c : cases) {
        QuotaWindow copy = window;
        EXPECT_EQ(copy.fits(c.units, t0 + c.at), c.fits) << c.units << " at " << c.at.count();
        auto room = copy.room_at(c.units, t0 + c.at);
        ASSERT_TRUE(room) << c.units;
        EXPECT_EQ(*room - t0, *c.room_at) << c.units << " at " << c.at.count();
    }
    // A second release of one call changes nothing.
    window.release(a, t0 + 900ms);
    EXPECT_TRUE(window.fits(200, t0 + 1300ms));
}

TEST(QuotaPacerTest, WaitingCallsGoInTheOrderAskedAndABigOneIsNotStarved) {
    auto pacer = QuotaPacer::make(100, 200ms);
    std::mutex mutex;
    std::vector<int> order;
    std::promise<void> done;
    std::vector<std::shared_ptr<QuotaPacer::Lease>> leases;
    auto ask = [&](int id, int units) {
        pacer->acquire(units, [&, id](std::shared_ptr<QuotaPacer::Lease> lease) {
            std::lock_guard lock(mutex);
            order.push_back(id);
            lease->release();  // answered at once
            if (order.size() == 5) done.set_value();
        });
    };
    ask(1, 80);
    ask(2, 80);  // waits for 1's window
    ask(3, 10);  // would fit, but keeps its turn behind 2
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(order, std::vector<int>{1}) << "3 went ahead of 2";
    }
    ask(4, 300);  // above the capacity: alone, once the window is empty
    ask(5, 10);
    ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
    // 2 and 3 fit together once 1's window has passed: they start side by side, in either order.
    ASSERT_EQ(order.size(), 5u);
    std::sort(order.begin() + 1, order.begin() + 3);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
}

// A burst of single calls and a batch worth far more than a second's quota, with retries off: any 429 from the
// meter would fail a call.
TEST(QuotaPacerTest, BurstAboveTheQuotaGetsNoRateLimitFromTheServer) {
    test::GooglePeer peer;
    peer.server.set_quota_enabled(true);
    peer.server.set_quota_limit(250);
    peer.server.reset_quota();
    auto state = peer.signed_in_state();
    auto store = std::make_shared<MemoryTokenStore>();
    auto authorizer = AccountAuthorizer::make("zguid-burst", state, std::make_shared<OAuthClient>(peer.settings()), store);
    auto client = GoogleRestClient::make(authorizer, peer.settings().gmail_base_url, peer.settings().gmail_batch_url());
    client->set_retry_enabled(false);
    auto ids = peer.server.message_ids(test::GooglePeer::account);

    constexpr int singles = 60;  // 60 threads.get: 600 units
    std::atomic<int> failures{0};
    std::vector<std::future<void>> replies;
    auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < singles; ++i) {
        auto reply = std::make_shared<std::promise<void>>();
        replies.push_back(reply->get_future());
        client->execute(gmail::threads_get(ids[static_cast<std::size_t>(i) % ids.size()], "minimal"),
                        [&failures, reply](std::expected<GoogleResponse, GoogleError> outcome) {
                            if (!outcome) ++failures;
                            reply->set_value();
                        });
    }
    std::vector<GoogleRequest> calls;  // 80 messages.get: 400 units, more than one request's worth
    for (int i = 0; i < 80; ++i) calls.push_back(gmail::messages_get(ids[static_cast<std::size_t>(i) % ids.size()], "minimal"));
    std::promise<std::expected<BatchResult, GoogleError>> batch;
    client->execute_batch(std::move(calls), [&](std::expected<BatchResult, GoogleError> outcome) { batch.set_value(std::move(outcome)); });
    for (auto& reply : replies) ASSERT_EQ(reply.wait_for(30s), std::future_status::ready);
    auto batch_reply = batch.get_future();
    ASSERT_EQ(batch_reply.wait_for(30s), std::future_status::ready);
    auto outcome = batch_reply.get();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    EXPECT_EQ(failures.load(), 0);
    ASSERT_TRUE(outcome) << outcome.error().description();
    EXPECT_EQ(outcome->successes.size(), 80u);
    EXPECT_TRUE(outcome->failures.empty());
    int rate_limited = 0;
    for (const auto& request : peer.server.requests()) rate_limited += request.status == 429;
    EXPECT_EQ(rate_limited, 0);
    // 1,000 units at 250 a second: the last went out no sooner than three windows after the first.
    EXPECT_GE(seconds, 3.0);
}

}  // namespace
}  // namespace vantor
