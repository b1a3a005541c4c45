/*
 * Runs the thread and message listing operations against the shared Gmail test server and checks
 * both what they store and what they send. The fixture signs in one account, creates its inbox and
 * empties the server's request log. Each test then builds its operations, runs them through env
 * and compares the store with the server's own listing, and the logged requests with counts worked
 * out from page and chunk sizes. Because the log and the faults live in a server shared by the
 * whole binary, what a test counts depends on when the log was last cleared.
 */
#include <gtest/gtest.h>

#include <set>

#include "LogCapture.h"
#include "MessageFixtures.h"
#include "Store/Model/CVTFolder.h"
#include "Sync/SearchPages/CVTDownloadThreadsOperations.h"
#include "Sync/SearchPages/CVTListThreadsMessagesOperation.h"

using namespace vantor;
using test::finishing_with;

namespace {

// The page size set here, 50, is what a search asks the server for; the first test checks it
// against the roller's own max_gmail_fetch_results of 20.
std::shared_ptr<const CVTSearchInfo> search(const std::string& text, std::int64_t index, bool list_thread = true) {
    auto info = std::make_shared<CVTSearchInfo>();
    info->search_string = text;
    info->search_index = index;
    info->list_thread = list_thread;
    info->max_result = 50;
    return info;
}

class SearchPages : public ::testing::Test {
protected:
    // The folder row must exist before roller() or page() is called, because env.folder_shadow
    // returns null for a label it does not find. Clearing the log comes last, so that requests
    // made during the setup are not counted.
    void SetUp() override {
        demo = env.signed_in(test::demo_mail);
        inbox = env.folder(demo, folder_type::inbox, "INBOX");
        test::sync_peer().clear_requests();
    }
    std::shared_ptr<CVTListThreadsMessagesRollerOperation> roller(std::shared_ptr<const CVTSearchInfo> info) {
        auto op = make_op<CVTListThreadsMessagesRollerOperation>();
        op->folder_shadow = env.folder_shadow(demo, "INBOX");
        op->search_info = std::move(info);
        op->max_results = 200;
        op->max_gmail_fetch_results = 20;
        return op;
    }
    // Without search_info the page lists by label. Tests set the page and chunk sizes themselves.
    std::shared_ptr<CVTListThreadsMessagesOperation> page() {
        auto op = make_op<CVTListThreadsMessagesOperation>();
        op->folder_shadow = env.folder_shadow(demo, "INBOX");
        op->label_id = "INBOX";
        return op;
    }
    // The thread ids the peer lists for a query, all pages at once.
    std::set<std::string> peer_threads(const std::string& query) {
        std::set<std::string> ids;
        // One request of up to 500 threads with no next token followed, so the set is complete
        // only for queries matching no more than that. The query goes into the path as it stands
        // and must already be fit for a URL.
        auto list = env.peer_call(test::demo_mail, "GET", "/threads?maxResults=500&q=" + query);
        for (const auto& t : list.value("threads", nlohmann::json::array())) ids.insert(t["id"].get<std::string>());
        return ids;
    }
    std::set<std::string> stored_threads(std::int64_t search_index) {
        return env.write([&](os::Transaction& t) {
            std::set<std::string> ids;
            auto request = os::fetch_of<CVTThread>().where(os::key("search_index") == search_index);
            // A thread without a Gmail id appears as "-", so a comparison with the server's ids
            // fails instead of silently missing it.
            for (const auto& thread : t.fetch_all<CVTThread>(request)) ids.insert(thread->gmailThreadId().value_or("-"));
            return ids;
        });
    }
    // With in_batch true this finds the calls carried inside a batch request, with false those
    // sent on their own. The prefix decides how much matches: ".../threads" takes listings and
    // single threads alike, ".../threads/" only the single ones.
    std::vector<testpeer::LoggedRequest> calls(const std::string& prefix, bool in_batch) {
        std::vector<testpeer::LoggedRequest> found;
        for (const auto& r : test::sync_peer().requests()) {
            if (r.in_batch == in_batch && r.path.starts_with(prefix)) found.push_back(r);
        }
        return found;
    }

    // Its destructor clears the server's faults, so the tests below inject them without removing
    // them.
    test::SyncTestEnvironment env;
    os::ObjectID demo, inbox;
};

// Batch requests a chunk of threads.get goes out as: cut at a second's quota of 250 units, 25 threads.
std::size_t batch_requests(std::size_t threads) { return (threads + 24) / 25; }

TEST_F(SearchPages, ASearchWalksItsPagesAndMarksEveryThreadItFound) {
    auto expected = peer_threads("to:demo");
    ASSERT_GT(expected.size(), 50u);  // more than one page
    test::sync_peer().clear_requests();

    auto op = roller(search("to:demo", 7));
    env.run({op});
    ASSERT_FALSE(op->error()) << op->error()->text();
    EXPECT_EQ(stored_threads(7), expected);
    EXPECT_EQ(op->typed_result()->size(), test::stored_messages(env, demo).size());

    auto lists = calls("/gmail/v1/users/me/threads", false);
    // Rounds up to whole pages: 120 threads would need (120 + 49) / 50 = 3 listings.
    ASSERT_EQ(lists.size(), (expected.size() + 49) / 50) << expected.size();
    for (const auto& list : lists) {
        EXPECT_EQ(list.param("q"), "to:demo");
        EXPECT_EQ(list.param("maxResults"), "50");
        // A search is not narrowed to the folder's label, although the roller was given the inbox.
        EXPECT_FALSE(list.param("labelIds"));
    }
    // Each page is one chunk.
    std::size_t requests = 0;
    // For 120 threads the pages hold 50, 50 and 20, giving 2 + 2 + 1 = 5 batch requests. Taking
    // the smaller of left and 50 lets the unsigned count end at exactly 0 instead of wrapping
    // round.
    for (std::size_t left = expected.size(); left > 0; left -= std::min<std::size_t>(left, 50)) {
        requests += batch_requests(std::min<std::size_t>(left, 50));
    }
    EXPECT_EQ(calls("/batch", false).size(), requests);
    // The messages arrive with their threads, so none is fetched singly.
    EXPECT_EQ(calls("/gmail/v1/users/me/messages", true).size(), 0u);
    EXPECT_EQ(env.folders(demo)["INBOX"].label_id, "INBOX");
    EXPECT_FALSE(env.write([&](os::Transaction& t) { return t.fetch_existing<CVTFolder>(inbox)->gmailHistoryId(); }));

    // The same search again only refreshes what the first one stored.
    auto stored = test::stored_messages(env, demo).size();
    // A new index shows that threads already stored are marked again: all of them are then found
    // under 8.
    auto again = roller(search("to:demo", 8));
    env.run({again});
    ASSERT_FALSE(again->error());
    EXPECT_EQ(test::stored_messages(env, demo).size(), stored);
    EXPECT_EQ(stored_threads(8), expected);
}

TEST_F(SearchPages, APageWithoutSearchChunksItsThreadsAndRaisesTheHistoryId) {
    auto op = page();
    op->max_gmail_fetch_results = 150;
    op->chunk_size = 100;
    env.run({op});
    ASSERT_FALSE(op->error()) << op->error()->text();
    EXPECT_EQ(calls("/gmail/v1/users/me/threads", false).at(0).param("labelIds"), "INBOX");
    auto listed = env.peer_call(test::demo_mail, "GET", "/threads?labelIds=INBOX&maxResults=150")["threads"];
    // Guards the subtraction below, which is unsigned. A full 150 threads make chunks of 100 and
    // 50, so 4 + 2 = 6 batch requests.
    ASSERT_GT(listed.size(), 100u);
    EXPECT_EQ(calls("/batch", false).size(), batch_requests(100) + batch_requests(listed.size() - 100));
    EXPECT_EQ(calls("/gmail/v1/users/me/threads/", true).size(), listed.size());

    // The history step takes the newest change among the page's messages: the newest thread's.
    std::uint64_t newest = 0;
    // History ids come as decimal text and are compared as numbers, since as text "999" would rank
    // above "1000".
    for (const auto& t : listed) newest = std::max<std::uint64_t>(newest, std::stoull(t["historyId"].get<std::string>()));
    auto stored = env.write([&](os::Transaction& t) { return t.fetch_existing<CVTFolder>(inbox)->gmailHistoryId(); });
    EXPECT_EQ(stored, newest);
}

TEST_F(SearchPages, AFailedBunchStopsThePage) {
    testpeer::Fault fault;
    fault.path_prefix = "/batch";
    fault.status = 400;
    test::sync_peer().inject_fault(fault);
    auto op = page();
    op->max_gmail_fetch_results = 150;
    op->chunk_size = 100;
    env.run({op});
    ASSERT_TRUE(op->error());
    // The 100 threads of the first chunk make four batch requests, and these are all that is sent.
    EXPECT_EQ(calls("/batch", false).size(), batch_requests(100));  // the second bunch never starts
    EXPECT_TRUE(test::stored_messages(env, demo).empty());
    EXPECT_FALSE(env.write([&](os::Transaction& t) { return t.fetch_existing<CVTFolder>(inbox)->gmailHistoryId(); }));
}

TEST_F(SearchPages, FailedThreadsAreLoggedAndTheOthersStored) {
    test::LogCapture log;
    // The same query and limit as the operation below, so the thread chosen to fail is among the
    // five it will list.
    auto listed = env.peer_call(test::demo_mail, "GET", "/threads?q=to:demo&maxResults=5")["threads"];
    auto missing = listed[1]["id"].get<std::string>();
    testpeer::Fault fault;
    fault.path_prefix = "/gmail/v1/users/me/threads/" + missing;
    fault.status = 404;
    test::sync_peer().inject_fault(fault);
    auto info = search("to:demo", 3);
    auto op = make_op<CVTListThreadsMessagesOperation>();
    op->folder_shadow = env.folder_shadow(demo, "INBOX");
    // search() hands out a const object, so the smaller page size is set on a copy.
    op->search_info = std::make_shared<CVTSearchInfo>([&] {
        auto copy = *info;
        copy.max_result = 5;
        return copy;
    }());
    env.run({op});
    // One thread refused inside a batch is no error of the whole page; the four others are stored.
    ASSERT_FALSE(op->error()) << op->error()->text();
    auto found = stored_threads(3);
    EXPECT_EQ(found.size(), 4u);
    EXPECT_FALSE(found.contains(missing));
    EXPECT_EQ(log.count_starting_with("CVTGatherThreadsBunchOperation batch error"), 1);
    EXPECT_EQ(log.count_starting_with("collect_batch_errors batch error"), 1);
}

TEST_F(SearchPages, AMessageSearchReadsOnePageAndLoadMoreAsksForOlderMail) {
    auto messages = roller(search("to:demo", 4, false));
    // A limit below the page size of 50, so the first page can already satisfy it.
    messages->max_results = 10;
    env.run({messages});
    ASSERT_FALSE(messages->error()) << messages->error()->text();
    EXPECT_EQ(calls("/gmail/v1/users/me/messages", false).size(), 1u);
    EXPECT_EQ(calls("/gmail/v1/users/me/threads", false).size(), 0u);
    EXPECT_EQ(stored_threads(4).size() > 0, true);

    test::sync_peer().clear_requests();
    auto more = roller(search("to:demo", 5));
    more->load_more = true;
    more->olderThanDate = os::Date{};  // not used when loading more
    // The query's "before:" takes this date as seconds since the epoch. Each roller() call makes a
    // fresh shadow, so the change stays within this operation.
    more->folder_shadow->min_message_date = os::Date{std::chrono::seconds(1700000000)};
    more->max_results = 1;
    env.run({more});
    ASSERT_FALSE(more->error()) << more->error()->text();
    EXPECT_EQ(calls("/gmail/v1/users/me/threads", false).at(0).param("q"), "to:demo before:1700000000");
}

TEST_F(SearchPages, StepErrors) {
    auto no_folder = make_op<CVTListThreadsMessagesOperation>();
    auto no_account = make_op<CVTDownloadThreadsOperation>();
    auto no_threads = make_op<CVTDownloadThreadsBunchOperation>();
    // The account is given so that the missing threads, not the missing account, are what is
    // reported.
    no_threads->account_shadow = env.shadow(demo);
    auto no_ids = make_op<CVTGetThreadsGmailOperation>();
    no_ids->account_shadow = env.shadow(demo);
    no_ids->thread_ids = std::vector<std::string>{};
    auto no_thread = make_op<CVTDeleteThreadDataOperation>();
    env.run({no_folder, no_account, no_threads, no_ids, no_thread});
    EXPECT_TRUE(no_folder->error()->is(data_error::missing_folder));
    EXPECT_TRUE(no_account->error()->is(data_error::missing_account));
    EXPECT_TRUE(no_threads->error()->is(data_error::missing_thread));
    EXPECT_TRUE(no_ids->error()->is(gmail_error::no_query));
    EXPECT_TRUE(no_thread->error()->is(data_error::missing_thread));
    // Each of these steps fails before it sends anything.
    EXPECT_TRUE(test::sync_peer().requests().empty());

    // A batch step that gave nothing leaves the gathering without input.
    auto gather = make_op<CVTGatherThreadsBunchOperation>();
    env.run({gather});
    EXPECT_TRUE(gather->error()->is(gmail_error::missing_batch_result));

    // An empty listing stores nothing and sends no batch.
    auto empty = make_op<CVTDownloadThreadsOperation>();
    empty->account_shadow = env.shadow(demo);
    auto listing = finishing_with(gmail::ThreadPage{});
    // The dependency makes the listing finish first, and feed passes its result into the step's
    // input. Both operations have to be run.
    empty->add_dependency(listing);
    feed(listing, empty, &CVTDownloadThreadsOperation::listing);
    env.run({listing, empty});
    EXPECT_EQ(empty->typed_result(), CVTMessageList{});
}

TEST_F(SearchPages, DeletingAThreadsDataRemovesItsMessages) {
    auto op = roller(search("subject:recipe", 9));
    env.run({op});
    ASSERT_FALSE(op->error());
    auto thread = env.write([&](os::Transaction& t) {
        return t.fetch_one<CVTThread>(os::fetch_of<CVTThread>().where(os::key("search_index") == 9));
    });
    ASSERT_TRUE(thread);
    auto remove = make_op<CVTDeleteThreadDataOperation>();
    remove->thread = thread;
    env.run({remove});
    ASSERT_FALSE(remove->error()) << remove->error()->text();
    EXPECT_EQ(env.write([&](os::Transaction& t) {
        // The id is read from the thread object fetched before the removal.
        return t.count(os::fetch_of<CVTMessage>().where(os::key("gmailThreadId") == thread->gmailThreadId()));
    }), 0);
}

}  // namespace
