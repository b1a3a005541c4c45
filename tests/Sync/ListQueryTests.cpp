/*
 * Checks how an optional search, label and date bounds turn into the query text and label filter
 * of a Gmail list request. The first tests call manage_search_query directly; the later ones run
 * list operations through env and compare what the test peer logged with what the operation kept.
 * The peer's log is shared state, so the tests that read it clear it before the run they inspect.
 * The last test leaves the account out and expects the operation itself to report that.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "../support/LogCapture.h"
#include "Sync/Search/CVTGmailQueryUtility.h"
#include "Sync/Search/CVTListGmailOperations.h"
#include "SyncTestEnvironment.h"

using namespace vantor;
using namespace std::chrono;

namespace {

// Takes milliseconds, while the query holds whole seconds, so at_ms(1900) is expected as before:1.
os::Date at_ms(std::int64_t ms) { return os::Date(milliseconds(ms)); }

CVTSearchInfo search(std::string text, std::string suggestion_text = {}, bool suggestion = false) {
    CVTSearchInfo info;
    info.search_string = std::move(text);
    info.suggestion_search_string = std::move(suggestion_text);
    info.suggestion = suggestion;
    return info;
}

// One row of inputs and the expected outcome. An empty optional means the argument is absent,
// which differs from a present but empty string. Rows don't state includeSpamTrash, because the
// loop expects it to be false for each of them.
struct QueryCase {
    const char* name;
    std::optional<CVTSearchInfo> search;
    std::optional<std::string> label;
    std::optional<os::Date> before, after;
    std::string query;
    std::vector<std::string> labels;
};

// The row with search("") shows that the presence of a search, not its text, removes the label
// filter: INBOX is given, yet no label is expected, and the query is just before:5 with no blank
// ahead of it.
TEST(GmailQuery, BuildsTextBoundsAndLabelFilter) {
    const std::vector<QueryCase> cases{
        {"nothing at all", {}, {}, {}, {}, "", {}},
        {"a label filters", {}, "INBOX", {}, {}, "", {"INBOX"}},
        {"All Mail has no label", {}, "ALL MAIL", {}, {}, "", {}},
        {"an empty label is no filter", {}, "", {}, {}, "", {}},
        {"loading more: bound first, no leading blank", {}, "Label_1", at_ms(1700000000000), {},
         "before:1700000000", {"Label_1"}},
        {"the fraction is dropped, never rounded", {}, {}, at_ms(1900), {}, "before:1", {}},
        {"before comes before after", {}, {}, at_ms(2000), at_ms(1000), "before:2 after:1", {}},
        {"a search covers every label", search("from:ann"), "INBOX", {}, {}, "from:ann", {}},
        {"an empty search text is still a search", search(""), "INBOX", at_ms(5000), {}, "before:5", {}},
        {"the suggestion text wins when asked for", search("typed", "suggested", true), {}, {}, {}, "suggested", {}},
        {"outer blanks and tabs go, inner ones stay", search(" \tred  fox\t "), {}, {}, {}, "red  fox", {}},
        {"a date before 1970 is sent as 0", {}, {}, at_ms(-5000), {}, "before:0", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer refers to the search held inside the row, so it stays valid during the call.
        // Null stands for no search at all.
        auto info = CVTGmailQueryUtility::manage_search_query(c.search ? &*c.search : nullptr, c.label, c.before, c.after);
        EXPECT_EQ(info.query, c.query);
        EXPECT_EQ(info.labelIds, c.labels);
        EXPECT_FALSE(info.includeSpamTrash);
    }
}

// A label alone gives an empty query and so no log line. The capture covers both calls, so the
// final count of 1 belongs to the budget query.
TEST(GmailQuery, LogsOnlyAQueryThatHasText) {
    test::LogCapture log;
    CVTGmailQueryUtility::manage_search_query(nullptr, std::string("INBOX"), {}, {});
    EXPECT_EQ(log.count_starting_with("manage_search_query"), 0);
    // Needs a name because the function takes a pointer, and the address of a temporary can't be
    // taken.
    auto s = search("budget");
    CVTGmailQueryUtility::manage_search_query(&s, {}, {}, {});
    EXPECT_EQ(log.count_starting_with("manage_search_query: budget"), 1);
}

class ListRequests : public ::testing::Test {
protected:
    void SetUp() override { demo = env.shadow(env.signed_in("demo@vantor.test")); }

    // Gives the first logged request whose path matches exactly, so a request for a single thread
    // or message doesn't count. Callers clear the log and run one list operation beforehand, which
    // leaves no doubt about which list is meant.
    std::optional<testpeer::LoggedRequest> last_list(const std::string& kind) {
        for (const auto& r : test::sync_peer().requests()) {
            if (r.path == "/gmail/v1/users/me/" + kind) return r;
        }
        return std::nullopt;
    }

    // Declared before demo, so the shadow is released before the environment it came from is
    // destroyed.
    test::SyncTestEnvironment env;
    std::shared_ptr<CVTAccountShadow> demo;
};

TEST_F(ListRequests, ThreadListSendsLabelBoundPageAndKeepsItsQuery) {
    test::sync_peer().clear_requests();
    auto op = make_op<CVTListThreadsGmailOperation>();
    op->account_shadow = demo;
    op->label_id = "INBOX";
    op->olderThanDate = at_ms(4102444800000);  // 2100: every sample message is older
    // Small enough that the mailbox has more threads than one page holds; the test needs the
    // next_page_token that follows from this.
    op->gmail_max_results = 3;
    env.run({op});
    // The streamed text is evaluated only when the assertion fails, and then error() is set.
    ASSERT_FALSE(op->error()) << op->error()->text();
    auto response = op->typed_result();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->threads.size(), 3u);
    ASSERT_TRUE(response->next_page_token);
    EXPECT_EQ(op->cache_query, "before:4102444800");

    auto sent = last_list("threads");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->param("q"), "before:4102444800");
    EXPECT_EQ(sent->param("labelIds"), "INBOX");
    EXPECT_EQ(sent->param("maxResults"), "3");
    // Passes when the parameter is missing or is "false"; any other value fails.
    EXPECT_FALSE(sent->param("includeSpamTrash").has_value() && sent->param("includeSpamTrash") != "false");

    // The next page follows the token.
    auto next = make_op<CVTListThreadsGmailOperation>();
    next->account_shadow = demo;
    next->label_id = "INBOX";
    next->gmail_max_results = 3;
    next->page_token = response->next_page_token;
    // Without this, last_list would find the first page's request, which has no pageToken.
    test::sync_peer().clear_requests();
    env.run({next});
    ASSERT_FALSE(next->error()) << next->error()->text();
    EXPECT_EQ(last_list("threads")->param("pageToken"), *next->page_token);
    EXPECT_NE(next->typed_result()->threads.at(0).id.text, response->threads.at(0).id.text);
    // No date bound was set on this operation, so its query stays empty even though it continues a
    // list that had one.
    EXPECT_EQ(next->cache_query, "");
}

TEST_F(ListRequests, MessageListOfAllMailSendsNoLabelAndSearchesEverywhere) {
    test::sync_peer().clear_requests();
    auto all_mail = make_op<CVTListMessagesGmailOperation>();
    all_mail->account_shadow = demo;
    all_mail->label_id = "ALL MAIL";
    auto searched = make_op<CVTListMessagesGmailOperation>();
    searched->account_shadow = demo;
    searched->label_id = "Label_1";
    searched->search_info = search("  hello ");
    env.run({all_mail, searched});
    ASSERT_FALSE(all_mail->error()) << all_mail->error()->text();
    ASSERT_FALSE(searched->error()) << searched->error()->text();
    std::vector<testpeer::LoggedRequest> lists;
    for (const auto& r : test::sync_peer().requests()) {
        if (r.path == "/gmail/v1/users/me/messages") lists.push_back(r);
    }
    ASSERT_EQ(lists.size(), 2u);
    // Both operations ran in one call, and the checks rely on the requests being logged in the
    // order given: all_mail first, searched second.
    EXPECT_FALSE(lists[0].param("labelIds"));
    // An empty query is left out of the request, not sent as an empty q.
    EXPECT_FALSE(lists[0].param("q"));
    // Label_1 was set, but the search covers the whole mailbox, so no label is sent.
    EXPECT_FALSE(lists[1].param("labelIds"));
    EXPECT_EQ(lists[1].param("q"), "hello");
    EXPECT_GT(all_mail->typed_result()->messages.size(), 0u);
}

TEST_F(ListRequests, WithoutAccountTheListFails) {
    auto op = make_op<CVTListThreadsGmailOperation>();
    env.run({op});
    ASSERT_TRUE(op->error());
    EXPECT_TRUE(op->error()->is(data_error::missing_account));
}

}  // namespace
