/*
 * Drives the search helper without a window: the stub searcher writes each run and clean as a line
 * of text, and a recorder keeps what the helper publishes. The tests take the helper through
 * open_search, update_search_info and close_search and compare both logs with the expected
 * sequence. Neither stub calls the completion it is given, so no search here ever reports an end.
 */
#include <gtest/gtest.h>

#include "MainWindow/Search/CVTMacSearchHelper.h"

using namespace vantor;

struct SearchInfoRecorder : CVTSearchHelperEventProtocol {
    // Null entries are kept too, since a null info is how the end of search mode is published.
    std::vector<std::shared_ptr<const CVTSearchInfo>> published;
    void search_info_changed(std::shared_ptr<const CVTSearchInfo> info) override { published.push_back(std::move(info)); }
};

struct SearchHelperTest : ::testing::Test {
    std::vector<std::string> calls;  // "run <index> <text>" and "clean <index> <wipe_all>"
    std::shared_ptr<SearchInfoRecorder> listener = std::make_shared<SearchInfoRecorder>();
    // Declared after `calls`, to which its lambdas append through `this`, so the vector exists
    // before the helper and outlives it.
    CVTMacSearchHelper helper{CVTMacSearchHelper::Searcher{
        [this](const CVTSearchInfo& info, auto) {
            calls.push_back("run " + std::to_string(info.search_index) + " " + info.search_string.value_or("-"));
        },
        [this](std::int64_t index, bool wipe_all, auto) {
            calls.push_back("clean " + std::to_string(index) + (wipe_all ? " all" : ""));
        },
        [] { return nullptr; },
    }};

    void SetUp() override { helper.search_multi_delegate.add(listener); }
};

TEST_F(SearchHelperTest, EachNewTextIsNumberedCleansThePreviousAndRuns) {
    helper.update_search_info("bob", false);  // outside search mode: nothing happens
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(listener->published.empty());

    helper.open_search();
    ASSERT_EQ(listener->published.size(), 1u);
    EXPECT_EQ(listener->published[0]->search_index, 1);
    EXPECT_FALSE(listener->published[0]->search_string.has_value());

    // The opening info took index 1, so this text is trimmed to "bob" and runs as 2, after 1 is
    // cleaned.
    helper.update_search_info(" bob\t", false);
    helper.update_search_info("bob ", false);  // the same text after trimming: the first search's results stay
    helper.update_search_info("from: bob", false);
    helper.update_search_info("from: bob ", false);  // differs from the stored "from:bob", so it runs again
    helper.update_search_info("", false);  // an emptied field cleans and publishes, but runs nothing
    helper.close_search();

    // Opening and closing each wipe everything with index -1; in between, a new text first cleans
    // the index before its own. The repeated "bob " leaves no entry.
    EXPECT_EQ(calls, (std::vector<std::string>{"clean -1 all", "clean 1", "run 2 bob", "clean 2", "run 3 from:bob",
                                                "clean 3", "run 4 from:bob", "clean 4", "clean -1 all"}));
    // The opening info, three texts that ran, the emptied field and the null from closing.
    ASSERT_EQ(listener->published.size(), 6u);
    const auto& emptied = listener->published[4];
    EXPECT_EQ(emptied->search_index, 5);
    EXPECT_EQ(emptied->search_string, "");
    EXPECT_TRUE(emptied->list_thread);
    EXPECT_EQ(emptied->max_result, 50);
    EXPECT_EQ(listener->published[5], nullptr);
    EXPECT_EQ(helper.current_search_info, nullptr);
}

TEST_F(SearchHelperTest, NumberingRestartsWithEverySearchMode) {
    helper.open_search();
    helper.update_search_info("a", false);
    helper.close_search();
    helper.open_search();
    helper.update_search_info("b", false);
    // Index 1 goes to the opening info of the second search mode, so its first text gets 2 again.
    EXPECT_EQ(helper.current_search_info->search_index, 2);
    EXPECT_EQ(calls.back(), "run 2 b");
}
