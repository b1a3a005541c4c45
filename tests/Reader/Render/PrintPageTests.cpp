// Print pages written from a real store: the messages a folder shows, oldest first, without quotes, remote
// images or page script, beside the thread's reader page.
#include <gtest/gtest.h>

#include "ReaderRenderEnvironment.h"
#include "Reader/Render/CVTPrintDataOperation.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Model/CVTMessage.h"

using namespace vantor;
using namespace vantor::test;

// Runs the print operation on threads put in the store and checks the HTML file it leaves on disk.
// Each test stores a thread, hands its id or the id of one message to the operation, waits for the
// run to end, then reads the page back as text. Numbered message bodies let a test tell from that
// text which messages were printed and in what order.
struct PrintPages : ReaderRenderEnvironment, ::testing::Test {
    struct Printed {
        std::optional<std::filesystem::path> page;
        std::optional<CVTError> error;
    };
    Printed printed(std::optional<os::ObjectID> thread, std::optional<os::ObjectID> message,
                    std::optional<std::string> folder) {
        auto op = std::make_shared<CVTPrintDataOperation>();
        op->thread = thread;
        op->message = message;
        if (folder) op->current_folder = folders.at(*folder);
        run({op}, std::chrono::seconds(60));
        // Read after the run has ended; either may be empty, so a test asserts the page before it
        // dereferences it.
        return {op->typed_result(), op->error()};
    }
    // The messages of a stored thread, oldest first.
    std::vector<std::shared_ptr<CVTMessage>> messages_of(const os::ObjectID& thread) {
        return CVTThreadUtility::messages_for_folder(*main_record<CVTThread>(thread), nullptr);
    }
};

namespace {

// The message numbers a print page shows, in page order.
std::vector<int> printed_numbers(const std::string& page) {
    std::vector<int> numbers;
    const std::string marker = "printed body ";
    // Searching on from at + 1 keeps the same match from being found twice. std::stoi stops at the
    // first character that is not a digit, so "printed body 2</p>" gives 2, and it throws when no
    // number follows the marker.
    for (auto at = page.find(marker); at != std::string::npos; at = page.find(marker, at + 1))
        numbers.push_back(std::stoi(page.substr(at + marker.size())));
    return numbers;
}

std::vector<ThreadMessage> three_and_a_draft() {
    std::vector<ThreadMessage> messages(4);
    for (int i = 0; i < 3; ++i) messages[i].text = "printed body " + std::to_string(i + 1);
    messages[3].text = "printed body 4";
    messages[3].labels = {"DRAFT"};
    return messages;
}

}  // namespace

TEST_F(PrintPages, ThreadPrintsTheFoldersMessagesOldestFirst) {
    auto thread = stored_thread("Printed thread", three_and_a_draft());
    // One thread serves both cases, so only the folder decides between 1, 2, 3 and the draft's 4.
    // Comparing whole vectors checks order too: 3, 2, 1 would fail.
    struct Case {
        const char* folder;
        std::vector<int> shown;
    } cases[] = {{"INBOX", {1, 2, 3}}, {"DRAFT", {4}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        auto result = printed(thread, std::nullopt, c.folder);
        ASSERT_TRUE(result.page) << (result.error ? result.error->text() : "");
        EXPECT_EQ(result.page->filename(), "body_print.html");
        EXPECT_EQ(result.page->parent_path(), CVTPathUtility::render_file_path(*main_record<CVTThread>(thread)));
        auto page = page_text(*result.page);
        EXPECT_EQ(printed_numbers(page), c.shown);
        // Counts the blocks themselves, which would catch an extra one whose body lacks the
        // marker.
        EXPECT_EQ(occurrences(page, "<article class=\"vr-message vr-print-message\""), c.shown.size());
        EXPECT_EQ(left_placeholders(page), std::vector<std::string>{});
        EXPECT_EQ(page.find("reader.js"), std::string::npos);  // complete without script
        EXPECT_NE(page.find("Printed thread</h1>"), std::string::npos);
    }
}

// The print view never loads remote images, whatever the user allows, and leaves quoted replies out of a
// thread of several messages.
TEST_F(PrintPages, RemoteImagesBlockedAndQuotesLeftOut) {
    // The second message matters: quotes are left out only when the thread has several messages,
    // and a lone message would keep its quote.
    std::vector<ThreadMessage> messages(2);
    messages[0].html = "<p>own words</p><img src=\"http://example.com/track.png\">"
                       "<div class=\"gmail_quote\">quoted reply text</div>";
    auto thread = stored_thread("Quoted", messages);
    auto result = printed(thread, std::nullopt, "INBOX");
    ASSERT_TRUE(result.page);
    auto page = page_text(*result.page);
    EXPECT_NE(page.find("own words"), std::string::npos);
    EXPECT_EQ(page.find("quoted reply text"), std::string::npos);
    EXPECT_EQ(page.find("example.com/track.png\""), std::string::npos);
    // The policy lists no http or https source, so a remote image would be refused even if its tag
    // stayed in the page.
    EXPECT_NE(page.find("img-src 'self' vantorpage: cid: data:;"), std::string::npos);
    EXPECT_EQ(test_html::inertness_findings(page, {.whole_page = true}), std::vector<std::string>{});
}

TEST_F(PrintPages, SingleMessagePrintsAloneAndNothingToPrintFails) {
    auto thread = stored_thread("Single", three_and_a_draft());
    // Index 1 is the second oldest message, whose body is number 2.
    auto second = messages_of(thread).at(1);
    auto result = printed(std::nullopt, second->object_id(), std::nullopt);
    ASSERT_TRUE(result.page);
    EXPECT_EQ(printed_numbers(page_text(*result.page)), std::vector<int>{2});
    EXPECT_EQ(result.page->parent_path(), CVTPathUtility::render_file_path(*main_record<CVTThread>(thread)));

    // A folder alone names nothing to print, so the operation must end with an error and no page.
    auto nothing = printed(std::nullopt, std::nullopt, "INBOX");
    EXPECT_FALSE(nothing.page);
    ASSERT_TRUE(nothing.error);
    EXPECT_EQ(nothing.error->text(), CVTError(data_error::missing_data).text());
}
