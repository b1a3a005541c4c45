#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>

#include "Sync/Support/CVTListRollerOperation.h"
#include "Sync/Search/CVTListGmailOperations.h"
#include "SyncTestEnvironment.h"
#include "ResultOf.h"

using namespace vantor;

namespace {

const std::string roller_mail = "roller@vantor.test";

// 220 threads of one message each in the inbox of an account of their own.
void make_roller_mailbox() {
    static bool made = [] {
        auto& peer = test::sync_peer();
        peer.add_account(roller_mail);
        for (int i = 0; i < 220; ++i) {
            testpeer::NewMessage m;
            m.rfc822 = "From: a@vantor.test\r\nSubject: thread " + std::to_string(i) + "\r\n\r\nbody\r\n";
            m.label_ids = {"INBOX"};
            m.internal_date_ms = 1700000000000 + i * 60000;
            peer.add_message(roller_mail, m);
        }
        return true;
    }();
    (void)made;
}

// A child that answers with a fixed page, read from a list response as the request would read it.
class FixedResponse : public CVTOperation<gmail::ThreadPage>, public ListsPage<gmail::ThreadPage> {
public:
    nlohmann::json response;
    void execute() override {
        auto page = gmail::ThreadPage::from_json(response);
        if (!page) return finish_error(CVTError(gmail_error::missing_response));
        finish_result(std::move(*page));
    }
    std::optional<gmail::ThreadPage> listed_page() const override { return typed_result(); }
};

// A page: one listing child; the page's value is the thread ids it listed.
class ThreadIdsPage : public CVTOperation<std::vector<std::string>> {
public:
    CVTBaseOperation::Ptr listing;
    void execute() override {
        add_children({listing});
        std::weak_ptr<CVTBaseOperation> weak = shared_self();
        chain(sub_queue(), {listing}, [weak](const std::vector<Ptr>& steps) {
            auto self = weak.lock();
            if (!self) return;
            if (auto error = steps[0]->error()) return self->finish_error(*error);
            std::vector<std::string> ids;
            auto* listing = dynamic_cast<const ListsPage<gmail::ThreadPage>*>(steps[0].get());
            if (auto page = listing ? listing->listed_page() : std::nullopt) {
                for (const auto& thread : page->threads) ids.push_back(thread.id.text);
            }
            self->finish_result(std::move(ids));
        });
    }
};

class ThreadIdsRoller : public CVTListRollerOperation<std::string, gmail::ThreadPage> {
public:
    std::shared_ptr<CVTAccountShadow> account;
    std::function<void(std::uint64_t round)> before_round;
    // Scripted pages instead of the peer, in round order; the last one answers every later round.
    std::vector<nlohmann::json> scripted;
    std::vector<std::optional<std::string>> tokens_asked;

    Page make_operation(const std::optional<std::string>& page_token) override {
        tokens_asked.push_back(page_token);
        if (before_round) before_round(round);
        auto page = make_op<ThreadIdsPage>();
        if (!scripted.empty()) {
            auto fixed = make_op<FixedResponse>();
            fixed->response = scripted.at(std::min<std::size_t>(round, scripted.size()) - 1);
            page->listing = fixed;
            return page;
        }
        auto listing = make_op<CVTListThreadsGmailOperation>();
        listing->account_shadow = account;
        listing->label_id = "INBOX";
        listing->gmail_max_results = static_cast<long long>(max_gmail_fetch_results);
        listing->page_token = page_token;
        page->listing = listing;
        return page;
    }
};

class Roller : public ::testing::Test {
protected:
    void SetUp() override {
        make_roller_mailbox();
        account = env.shadow(env.signed_in(roller_mail));
    }
    std::shared_ptr<ThreadIdsRoller> roller(std::uint64_t max_results, std::uint64_t page_size) {
        auto op = make_op<ThreadIdsRoller>();
        op->account = account;
        op->max_results = max_results;
        op->max_gmail_fetch_results = page_size;
        return op;
    }
    test::SyncTestEnvironment env;
    std::shared_ptr<CVTAccountShadow> account;
};

TEST_F(Roller, WalksPagesOfFiftyUntilTheLimitAndKeepsEveryElement) {
    auto op = roller(200, 50);
    env.run({op});
    ASSERT_FALSE(op->error()) << op->error()->text();
    EXPECT_EQ(op->round, 4u);
    EXPECT_EQ(op->progressive_counter, 200u);
    auto ids = op->typed_result();
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->size(), 200u);
    EXPECT_EQ(std::set<std::string>(ids->begin(), ids->end()).size(), 200u);
    ASSERT_EQ(op->tokens_asked.size(), 4u);
    EXPECT_FALSE(op->tokens_asked[0]);
    for (std::size_t i = 1; i < 4; ++i) EXPECT_TRUE(op->tokens_asked[i] && !op->tokens_asked[i]->empty());
}

TEST_F(Roller, StopsAtTheLimitOrTheLastPage) {
    auto limited = roller(60, 50);  // the second page passes the limit: two rounds
    // The second page has no next token: two rounds and every thread; only pages with a token are counted.
    auto last_page = roller(1000, 150);
    env.run({limited, last_page});
    ASSERT_FALSE(limited->error());
    EXPECT_EQ(limited->round, 2u);
    EXPECT_EQ(limited->typed_result()->size(), 100u);
    ASSERT_FALSE(last_page->error());
    EXPECT_EQ(last_page->round, 2u);
    EXPECT_EQ(last_page->typed_result()->size(), 220u);
    EXPECT_EQ(last_page->progressive_counter, 150u);
}

TEST_F(Roller, AFailingThirdRoundEndsTheWalkWithItsErrorAndNoElements) {
    auto op = roller(200, 50);
    op->before_round = [](std::uint64_t round) {
        if (round != 3) return;
        testpeer::Fault refused;
        refused.path_prefix = "/gmail/v1/users/me/threads";
        refused.status = 400;
        test::sync_peer().inject_fault(refused);
    };
    env.run({op});
    ASSERT_TRUE(op->error());
    EXPECT_EQ(op->round, 3u);
    EXPECT_FALSE(op->result());
    EXPECT_TRUE(op->progressive_results.empty());
}

// A page whose reply does not read (a token that is no text, a list that is no list) fails the walk with a
// clear error, the pages before it dropped, instead of being taken as a last or an empty page.
TEST_F(Roller, APageThatDoesNotReadFailsTheWalk) {
    const std::vector<std::function<void(nlohmann::json&)>> damages = {
        [](nlohmann::json& page) { page["nextPageToken"] = 5; },
        [](nlohmann::json& page) { page["threads"] = "none"; },
    };
    for (std::size_t i = 0; i < damages.size(); ++i) {
        SCOPED_TRACE(i);
        int fault = -1;
        auto op = roller(200, 50);
        op->before_round = [&](std::uint64_t round) {
            if (round != 2) return;
            testpeer::Fault damage;
            damage.path_prefix = "/gmail/v1/users/me/threads";
            damage.rewrite_body = [damage = damages[i]](std::string& body) {
                auto page = nlohmann::json::parse(body);
                damage(page);
                body = page.dump();
            };
            fault = test::sync_peer().inject_fault(damage);
        };
        env.run({op});
        test::sync_peer().clear_fault(fault);
        ASSERT_TRUE(op->error());
        EXPECT_TRUE(op->error()->is(gmail_error::missing_response)) << op->error()->text();
        EXPECT_EQ(op->round, 2u);
        EXPECT_FALSE(op->result());
        EXPECT_TRUE(op->progressive_results.empty());
    }
}

TEST_F(Roller, EmptyPagesAndPagesWithoutTokenEndTheWalk) {
    auto thread = [](const char* id) { return nlohmann::json{{"id", id}}; };
    // A first page without a next token: one round with its elements.
    auto single = roller(1000, 50);
    single->scripted = {{{"threads", {thread("a"), thread("b")}}}};
    // A page with a token but no items stops after it.
    auto empty = roller(1000, 50);
    empty->scripted = {{{"threads", {thread("a")}}, {"nextPageToken", "p2"}}, {{"nextPageToken", "p3"}}, {}};
    // The base class builds no page.
    auto base = make_op<CVTListRollerOperation<std::string, gmail::ThreadPage>>();
    env.run({single, empty, base});

    ASSERT_FALSE(single->error());
    EXPECT_EQ(single->round, 1u);
    EXPECT_EQ(*single->typed_result(), (std::vector<std::string>{"a", "b"}));
    ASSERT_FALSE(empty->error());
    EXPECT_EQ(empty->round, 2u);
    EXPECT_EQ(empty->tokens_asked.back(), "p2");
    EXPECT_EQ(*empty->typed_result(), std::vector<std::string>{"a"});
    ASSERT_TRUE(base->error());
    EXPECT_TRUE(base->error()->is(operation_error::not_implemented));
    EXPECT_EQ(base->round, 1u);
}

}  // namespace

namespace {

// A server that keeps handing out tokens fails the walk loudly instead of looping: at once when it hands
// back the token it was just given, else after max_rounds pages. No limit of elements is near.
TEST_F(Roller, AServerRepeatingItsPageTokenFailsTheWalk) {
    auto page = [](const std::string& thread, const std::string& next) {
        return nlohmann::json{{"threads", {{{"id", thread}}}}, {"nextPageToken", next}};
    };
    auto repeated = roller(UINT64_MAX, 50);
    repeated->scripted = {page("a", "p1"), page("b", "p1")};
    auto counter = 0;
    auto cycling = roller(UINT64_MAX, 50);
    cycling->max_rounds = 7;
    cycling->before_round = [&counter, &page, walk = cycling.get()](std::uint64_t) {
        auto next = ++counter % 2 ? "p1" : "p2";
        walk->scripted = {page("t" + std::to_string(counter), next)};
    };
    env.run({repeated, cycling});

    ASSERT_TRUE(repeated->error());
    EXPECT_TRUE(repeated->error()->is(gmail_error::repeated_page_token));
    EXPECT_EQ(repeated->round, 2u);
    EXPECT_TRUE(repeated->progressive_results.empty());
    ASSERT_TRUE(cycling->error());
    EXPECT_TRUE(cycling->error()->is(gmail_error::too_many_pages));
    EXPECT_EQ(cycling->round, 7u);
    EXPECT_FALSE(cycling->result());
}

}  // namespace
