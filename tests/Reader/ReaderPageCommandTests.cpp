#include <gtest/gtest.h>

#include "Reader/View/ReaderPageCommand.h"
#include "Reader/View/ThreadNavigation.h"

using namespace vantor;
using nlohmann::json;

TEST(ReaderPageCommand, FirstPresentKeyOfTheRightKindActs) {
    struct Case {
        json body;
        std::optional<std::string> key;
        std::string value;
    };
    const std::vector<Case> cases = {
        {{{"cvt_star", "A_1"}, {"cvt_reply", "x"}}, "cvt_star", "A_1"},
        {{{"cvt_star", 7}, {"cvt_reply", "x"}}, "cvt_reply", "x"},
        {{{"cvt_tweet", true}, {"mac_doc_ready", "ready"}}, "cvt_tweet", ""},
        {{{"cvt_expand_thread", 1}}, "cvt_expand_thread", ""},
        {{{"cvt_expand_thread", nullptr}, {"cvt_label_select", "F"}}, "cvt_label_select", "F"},
        {{{"mac_doc_ready", "ready"}}, "mac_doc_ready", ""},
        {{{"cvt_select_message", json::array()}}, std::nullopt, ""},
        {{{"unknown", "x"}}, std::nullopt, ""},
        {json::array({"cvt_star"}), std::nullopt, ""},
        {json("cvt_star"), std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto command = reader_page_command(c.body);
        ASSERT_EQ(command.has_value(), c.key.has_value()) << c.body.dump();
        if (!command) continue;
        EXPECT_EQ(command->key, *c.key) << c.body.dump();
        EXPECT_EQ(command->value, c.value) << c.body.dump();
    }
    EXPECT_EQ(page_form("AB-CD-1"), "AB_CD_1");
    EXPECT_EQ(record_form("AB_CD_1"), "AB-CD-1");
}

TEST(ThreadNavigation, CollapsedThreadsWalkTheirVisibleMessagesAndWrap) {
    // Three messages: all visible, previous and next walk all three.
    EXPECT_EQ(thread_message_at_offset(3, false, 0, 1), 1u);
    EXPECT_EQ(thread_message_at_offset(3, false, 2, 1), 0u);
    // Four, collapsed: the second is hidden and skipped.
    EXPECT_EQ(visible_thread_messages(4, false), (std::vector<std::size_t>{0, 2, 3}));
    EXPECT_EQ(thread_message_at_offset(4, false, 0, 1), 2u);
    EXPECT_EQ(thread_message_at_offset(4, false, 2, -1), 0u);
    EXPECT_EQ(thread_message_at_offset(4, false, 1, 1), std::nullopt);
    EXPECT_EQ(thread_message_at_offset(4, true, 1, 1), 2u);
    // Six, collapsed: next on the last is the first, previous on the first the last.
    EXPECT_EQ(thread_message_at_offset(6, false, 5, 1), 0u);
    EXPECT_EQ(thread_message_at_offset(6, false, 0, -1), 5u);
    EXPECT_EQ(thread_message_at_offset(1, false, 0, 1), std::nullopt);
}

TEST(ThreadNavigation, HiddenMiddleArrivesInChunksOfTen) {
    using Chunks = std::vector<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(hidden_message_chunks(3), Chunks{});
    EXPECT_EQ(hidden_message_chunks(4), (Chunks{{1, 2}}));
    EXPECT_EQ(hidden_message_chunks(14), (Chunks{{1, 11}, {11, 12}}));
    EXPECT_EQ(hidden_message_chunks(13), (Chunks{{1, 11}}));
}
