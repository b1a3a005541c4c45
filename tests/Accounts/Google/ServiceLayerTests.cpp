// The request operations' base: services found through the cache or the token store; queries,
// paging, skipping, cancelling; the authorised GETs.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "Accounts/Google/CVTGoogleServiceCache.h"
#include "Accounts/Google/CVTQueryServiceConnGmailOperation.h"
#include "Accounts/Google/CVTUrlServiceConnGmailOperation.h"
#include "GoogleAccountFixture.h"
#include "LoopbackHttpServer.h"
#include "Platform/Google/GmailRequests.h"
#include "Platform/Google/Resources/GmailPages.h"
#include "ResultOf.h"

namespace vantor {
namespace {

using test::GooglePeer;
using testpeer::Fault;

// A query operation whose query a test gives as a function.
template <class T = nlohmann::json>
class ScriptedQueryOperation : public CVTQueryServiceConnGmailOperation<T> {
public:
    // Has to be set before the operation runs, because build_query calls it without a check. A
    // function may throw instead of returning a query, which is how a test reaches the skip path.
    std::function<GoogleQuery()> make;
    GoogleQuery build_query() override { return make(); }
};

// Makes the operation ready to run. T is the type the reply is read as, and plain JSON when a test
// names none.
template <class T = nlohmann::json>
std::shared_ptr<ScriptedQueryOperation<T>> query_op(std::shared_ptr<CVTAccountShadow> shadow,
                                                    std::function<GoogleQuery()> make) {
    auto op = make_op<ScriptedQueryOperation<T>>();
    op->account_shadow = std::move(shadow);
    op->make = std::move(make);
    return op;
}

// The services the cache holds for an account and mode, or nothing.
std::shared_ptr<CVTGoogleServiceFetcher> cached_services(const std::string& zguid, query_service_mode mode) {
    // The promise carries the result out of the callback, and get() waits for it, so this works
    // whether perform calls back at once or later on another thread. The callback's references to
    // locals stay valid because the function does not return before the value is set.
    std::promise<std::shared_ptr<CVTGoogleServiceFetcher>> found;
    CVTGoogleServiceCache::shared().dictionary(mode)->perform([&](auto* entries) {
        std::shared_ptr<CVTGoogleServiceFetcher> fetcher;
        // A null dictionary and an account without an entry both come out as a null pointer, which
        // the tests read as "nothing cached".
        if (entries) {
            if (auto it = entries->find(zguid); it != entries->end()) fetcher = it->second;
        }
        found.set_value(fetcher);
    });
    return found.get_future().get();
}

class ServiceLayerTest : public test::GoogleAccountFixture {};

TEST_F(ServiceLayerTest, RequestWithoutAccountFails) {
    auto op = make_op<CVTQueryServiceConnGmailOperation<nlohmann::json>>();
    auto get = make_op<CVTFetchProfileGmailOperation>();
    run({op, get});
    EXPECT_TRUE(op->error()->is(data_error::missing_account));
    EXPECT_TRUE(get->error()->is(data_error::missing_account));
}

TEST_F(ServiceLayerTest, BaseQueryIsMissingAndSkippedQueriesSendNothing) {
    auto base = make_op<CVTQueryServiceConnGmailOperation<nlohmann::json>>();
    base->account_shadow = account_;
    // Throwing skip_execute_query is a way to finish, not a failure: the operation ends with
    // neither an error nor a result. The base operation, which has no query of its own, ends with
    // missing_query instead.
    auto skipped = query_op(account_, []() -> GoogleQuery { throw CVTError(gmail_error::skip_execute_query); });
    run({base, skipped});
    EXPECT_TRUE(base->error()->is(gmail_error::missing_query));
    EXPECT_TRUE(skipped->is_finished());
    EXPECT_FALSE(skipped->error());
    EXPECT_FALSE(skipped->result());
    EXPECT_TRUE(peer().server.requests().empty());
}

TEST_F(ServiceLayerTest, RequestsStartedTogetherBuildOneServiceFetcher) {
    std::vector<CVTBaseOperation::Ptr> ops;
    std::vector<std::shared_ptr<CVTServiceFetcherGmailOperation>> finders;
    for (int i = 0; i < 6; ++i) {
        // Every operation gets a shadow of its own, so they can share services only through the
        // cache, under the account's zguid. Six queries and six finders make twelve operations
        // that ask for the same entry together.
        ops.push_back(query_op(fresh_shadow(), [] { return gmail::get_profile(); }));
        finders.push_back(make_op<CVTServiceFetcherGmailOperation>());
        finders.back()->account_shadow = fresh_shadow();
        ops.push_back(finders.back());
    }
    run(ops);
    for (auto& op : ops) ASSERT_FALSE(op->error()) << op->error()->text();
    auto services = cached_services(account_->zguid, query_service_mode::service_gmail);
    ASSERT_TRUE(services);
    // Compares pointers: the finders must all hold the very object in the cache, not an equal one
    // built beside it.
    for (auto& finder : finders) EXPECT_EQ(finder->typed_result(), services);
    // Each mode has its own dictionary, so Gmail requests leave the calendar entry unfilled.
    EXPECT_FALSE(cached_services(account_->zguid, query_service_mode::service_calendar));
    // The next request of a snapshot finds the services in the cache.
    auto again = query_op<gmail::Profile>(fresh_shadow(), [] { return gmail::get_profile(); });
    run({again});
    EXPECT_EQ(again->typed_result()->email_address, GooglePeer::account);
    EXPECT_EQ(cached_services(account_->zguid, query_service_mode::service_gmail), services);
}

TEST_F(ServiceLayerTest, ListQueriesGetOnlyTheirPageAndMaxResults) {
    // The query itself names no limit or page; what reaches the server comes from the operation's
    // gmail_max_results and page_token.
    auto first = query_op(account_, [] { return gmail::messages_list({}); });
    first->gmail_max_results = 2;
    run({first});
    auto page = first->typed_result();
    ASSERT_TRUE(page) << (first->error() ? first->error()->text() : "no result");
    EXPECT_EQ((*page)["messages"].size(), 2u);
    // Holds a token only if more messages exist than the two asked for, so the account on the test
    // server needs at least three.
    auto token = next_page_token(*page);
    ASSERT_TRUE(token);

    auto second = query_op(account_, [] { return gmail::messages_list({}); });
    second->gmail_max_results = 2;
    second->page_token = token;
    run({second});
    EXPECT_NE(second->typed_result()->at("messages")[0], (*page)["messages"][0]);
    auto get = query_op(account_, [] { return gmail::get_profile(); });
    // Set on purpose on a query that does not list anything, to show below that the value is left
    // out of the request.
    get->gmail_max_results = 2;
    run({get});

    // The three operations ran one after another, each in its own run, so the log order is fixed
    // and can be checked by index.
    auto requests = peer().server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].param("maxResults"), "2");
    EXPECT_FALSE(requests[0].param("pageToken"));
    EXPECT_EQ(requests[1].param("pageToken"), *token);
    EXPECT_FALSE(requests[2].param("maxResults"));  // not a list query
}

TEST_F(ServiceLayerTest, ATypedQueryFinishesWithTheReplyReadAsItsValueOrFails) {
    auto page = query_op<gmail::MessagePage>(account_, [] { return gmail::messages_list({}); });
    page->gmail_max_results = 2;
    // Asks for a list but reads the reply as a label. The reply is good JSON, so the failure comes
    // from reading it as the wrong type and not from the request.
    auto label = query_op<gmail::Label>(account_, [] { return gmail::messages_list({}); });
    run({page, label});
    ASSERT_FALSE(page->error()) << page->error()->text();
    EXPECT_EQ(page->typed_result()->messages.size(), 2u);
    EXPECT_EQ(page->typed_result()->size(), 2u);
    EXPECT_TRUE(page->typed_result()->next_page_token);
    // A list is no label: it has no id.
    ASSERT_TRUE(label->error());
    EXPECT_TRUE(label->error()->is(gmail_error::missing_response));
    EXPECT_FALSE(label->result());
}

TEST_F(ServiceLayerTest, FailedQueryCarriesTheStatusAndTheReason) {
    auto op = query_op(account_, [] { return gmail::threads_get("ffffffffffff"); });
    run({op});
    ASSERT_TRUE(op->error());
    EXPECT_EQ(ns_error_code(*op->error()), 404);
    // The operation keeps two views of one failure: error() with the HTTP status as its code, and
    // google_error() with the reason from the reply's body.
    ASSERT_TRUE(op->google_error());
    EXPECT_EQ(op->google_error()->reason, "notFound");
}

TEST_F(ServiceLayerTest, CancelBeforeSendingStopsOnlyTheOperationAndAfterSendingTheQuery) {
    auto unsent = query_op(account_, [] { return gmail::get_profile(); });
    // Cancelled before it is queued, so no query is started and there is no ticket. run still has
    // to return, which means that a cancelled operation counts as finished.
    unsent->cancel();
    run({unsent});
    EXPECT_TRUE(unsent->is_cancelled());
    EXPECT_FALSE(unsent->ticket());
    EXPECT_TRUE(peer().server.requests().empty());

    Fault slow;
    slow.path_prefix = "/gmail/v1/users/me/profile";
    // Holds back the profile reply for 1500 ms, long enough to cancel while the query is under
    // way. The limit of 1000 ms below is met only if the cancel does not wait for that reply.
    slow.delay = std::chrono::milliseconds(1500);
    peer().server.inject_fault(slow);
    auto sent = query_op(account_, [] { return gmail::get_profile(); });
    // A queue of its own instead of run(), which would return only after the operation had
    // finished. The loop that follows waits for the ticket, since a cancel before it exists would
    // repeat the unsent case above.
    OperationQueue queue("cancel");
    queue.add_operation(sent);
    while (!sent->ticket()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The clock starts once the ticket exists, so the time for finding services and sending is not
    // counted.
    auto started = std::chrono::steady_clock::now();
    sent->cancel();
    queue.wait_until_all_finished();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
    EXPECT_TRUE(sent->is_cancelled());
    EXPECT_TRUE(sent->ticket()->is_cancelled());
    EXPECT_FALSE(sent->result());
}

TEST_F(ServiceLayerTest, AliasUsesItsOwnersServicesAndTokens) {
    auto alias = make_alias(*account_, "alice.alias@vantor.test");
    EXPECT_EQ(alias->account_zguid, account_->zguid);
    auto op = query_op(alias, [] { return gmail::get_profile(); });
    run({op});
    ASSERT_FALSE(op->error()) << op->error()->text();
    // The answer names the owner's address and not the alias's, because the request went out with
    // the owner's tokens.
    EXPECT_EQ(op->typed_result()->at("emailAddress"), GooglePeer::account);

    // An account without stored tokens asks for sign-in again.
    auto signed_out = make_account("bob@vantor.test", false);
    auto refused = query_op(signed_out, [] { return gmail::get_profile(); });
    run({refused});
    ASSERT_TRUE(refused->error());
    EXPECT_TRUE(refused->error()->is(data_error::missing_token_data));
}

TEST_F(ServiceLayerTest, EvictedAccountBuildsNewServicesFromTheNewSignIn) {
    auto first = query_op(fresh_shadow(), [] { return gmail::get_profile(); });
    run({first});
    ASSERT_FALSE(first->error());
    // Holding this pointer also keeps the old object alive, so a new one cannot get the same
    // address and the EXPECT_NE below is meaningful.
    auto old_services = cached_services(account_->zguid, query_service_mode::service_gmail);
    ASSERT_TRUE(old_services);

    // Signing in again replaces the tokens and evicts; the old session is not used any more.
    sign_in(account_->zguid);
    // Comes after the new tokens are stored: evicting first would let a request in between fill
    // the cache again from the old ones.
    CVTGoogleServiceCache::shared().evict(account_->zguid);
    auto second = query_op(fresh_shadow(), [] { return gmail::get_profile(); });
    run({second});
    ASSERT_FALSE(second->error());
    EXPECT_NE(cached_services(account_->zguid, query_service_mode::service_gmail), old_services);

    // Removing the account deletes its tokens and evicts: its requests fail instead of using a cached session.
    TokenStore::shared()->remove(account_->zguid);
    // Again the store is changed before the eviction. With the cache empty, the next request has
    // to go to the store, finds no tokens and fails with missing_token_data.
    CVTGoogleServiceCache::shared().evict(account_->zguid);
    auto third = query_op(fresh_shadow(), [] { return gmail::get_profile(); });
    run({third});
    ASSERT_TRUE(third->error());
    EXPECT_TRUE(third->error()->is(data_error::missing_token_data));
}

TEST_F(ServiceLayerTest, ProfileAndUserInfoAreReadAsTheirValues) {
    auto profile = make_op<CVTFetchProfileGmailOperation>();
    profile->account_shadow = account_;
    auto info = make_op<CVTFetchUserInfoGmailOperation>();
    info->account_shadow = account_;
    run({profile, info});
    ASSERT_FALSE(profile->error()) << profile->error()->text();
    EXPECT_EQ(profile->typed_result()->email_address, GooglePeer::account);
    EXPECT_TRUE(profile->typed_result()->messages_total);
    ASSERT_FALSE(info->error()) << info->error()->text();
    EXPECT_EQ(info->typed_result()->email, GooglePeer::account);
    EXPECT_TRUE(info->typed_result()->picture);
}

TEST_F(ServiceLayerTest, GetWithAGivenFetcherNeedsNoAccount) {
    auto authorizer = AccountAuthorizer::make({}, peer().signed_in_state(), std::make_shared<OAuthClient>(peer().settings()), nullptr);
    auto profile = make_op<CVTFetchProfileGmailOperation>();
    // With a client handed in, the operation skips the lookup through account and cache. That is
    // why no account_shadow is set here, although the same operation without either ends in
    // missing_account.
    profile->fetcher_service = GoogleRestClient::make(authorizer, {});
    run({profile});
    ASSERT_FALSE(profile->error()) << profile->error()->text();
    EXPECT_EQ(profile->typed_result()->email_address, GooglePeer::account);
}

TEST_F(ServiceLayerTest, GetRefusesUrlsOutsideTheGoogleHostsAndBodiesThatAreNotJson) {
    test::LoopbackHttpServer elsewhere;
    // One request per connection, so no idle connection stays open after a reply.
    elsewhere.server().set_keep_alive_max_count(1);
    // Atomic because the handler runs on the server's threads while the test reads the count. The
    // pattern below matches any path, so every GET that arrives is counted.
    std::atomic<int> asked{0};
    elsewhere.server().Get("/.*", [&](const httplib::Request&, httplib::Response& response) {
        ++asked;
        response.set_content("", "text/plain");
    });
    elsewhere.start();

    // No URL at all, a loopback server that the settings do not name, and a foreign https host.
    // All three must be refused before anything is sent.
    struct Case {
        std::optional<std::string> url;
        std::function<bool(const CVTError&)> expected;
    } cases[] = {
        {std::nullopt, [](const CVTError& e) { return e.is(gmail_error::invalid_url); }},
        {elsewhere.url("/picture.png"), [](const CVTError& e) { return e.is(gmail_error::invalid_url); }},
        {"https://evil.example/steal", [](const CVTError& e) { return e.is(gmail_error::invalid_url); }},
    };
    for (const auto& c : cases) {
        auto op = make_op<CVTUrlServiceConnGmailOperation<std::string>>();
        op->account_shadow = account_;
        op->url = c.url;
        run({op});
        ASSERT_TRUE(op->error()) << c.url.value_or("none");
        EXPECT_TRUE(c.expected(*op->error())) << op->error()->text();
    }
    EXPECT_EQ(asked.load(), 0);  // the token went nowhere

    // The server's own picture is on a Google host of the settings: its bytes come back, but it is no JSON.
    auto picture = make_op<CVTUrlServiceConnGmailOperation<std::string>>();
    picture->account_shadow = account_;
    picture->url = peer().server.base_url() + "/avatar/x.png";
    auto not_json = make_op<CVTFetchUserInfoGmailOperation>();
    not_json->account_shadow = account_;
    // Works on a copy with one URL changed and makes it current before the run. not_json already
    // exists at that point, so the test relies on it reading userinfo_url no earlier than when it
    // runs.
    GoogleSettings settings = peer().settings();
    settings.userinfo_url = peer().server.base_url() + "/avatar/x.png";
    GoogleSettings::set_current(settings);
    run({picture, not_json});
    ASSERT_FALSE(picture->error());
    // These are the first four bytes of the PNG signature. Read as std::string, the body comes
    // back as raw bytes, while the user info operation parses the same bytes as JSON and fails.
    EXPECT_TRUE(picture->typed_result()->starts_with("\x89PNG"));
    ASSERT_TRUE(not_json->error());
    EXPECT_TRUE(not_json->error()->is_domain(error_domain::json));

    // An empty body on an allowed host finishes with nothing and no error.
    settings.calendar_base_url = elsewhere.url("/calendar/v3");
    // From here on the second server's host belongs to the settings. The same server was refused
    // above, so the set of allowed hosts follows the current settings and is not fixed.
    GoogleSettings::set_current(settings);
    auto empty = make_op<CVTUrlServiceConnGmailOperation<std::string>>();
    empty->account_shadow = account_;
    empty->url = elsewhere.url("/calendar/v3/empty");
    run({empty});
    EXPECT_FALSE(empty->error());
    EXPECT_FALSE(empty->result());
    // Goes from 0 to 1: this request did reach the server, so the missing result comes from the
    // empty body and not from a refusal.
    EXPECT_EQ(asked.load(), 1);
}

}  // namespace
}  // namespace vantor
