// Searches of the main window against the test server: the saved text, the threads a search marks or brings
// in, and the cleanings that take them away again.
#include <gtest/gtest.h>

#include <atomic>

#include "Store/Model/CVTMessage.h"
#include "Actions/Search/CVTSearchOperations.h"
#include "Actions/Search/CVTSearchQueryUtility.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTSavedSearch.h"
#include "Store/Model/CVTSearchSuggestion.h"
#include "Store/Model/CVTThread.h"
#include "Sync/Labels/CVTListMultipleFoldersOperation.h"
#include "Sync/Refresh/CVTMultiRefreshFolderOperation.h"
#include "SyncTestEnvironment.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

struct Marks {
    std::int64_t search_index, search_online;
    bool operator==(const Marks&) const = default;
};

}  // namespace

class SearchOperations : public ::testing::Test {
protected:
    test::SyncTestEnvironment env;

    std::vector<std::string> saved_searches() {
        return env.write([](os::Transaction& t) {
            std::vector<std::string> texts;
            for (auto& s : t.fetch_all<CVTSavedSearch>(os::fetch_of<CVTSavedSearch>())) texts.push_back(s->search().value_or(""));
            std::sort(texts.begin(), texts.end());
            return texts;
        });
    }
    // The marks of the account's threads by the subject of their first message.
    std::map<std::string, Marks> marks(const os::ObjectID& account) {
        return env.write([&](os::Transaction& t) {
            std::map<std::string, Marks> out;
            for (auto& thread : t.fetch_existing<CVTAccount>(account)->threads()) {
                auto messages = thread->messages();
                auto subject = messages.empty() ? std::string("?") : messages.front()->subject().value_or("");
                out[subject] = {thread->search_index(), thread->search_online()};
            }
            return out;
        });
    }
    std::optional<CVTError> search(const std::shared_ptr<CVTFolderShadow>& folder, std::string text, std::int64_t index) {
        auto op = make_op<CVTSearchOperation>();
        CVTSearchInfo info;
        info.search_string = std::move(text);
        info.search_index = index;
        info.list_thread = true;
        info.max_result = 50;
        info.folder = folder;
        op->search_info = info;
        env.run({op}, 60s);
        return op->error();
    }
    std::int64_t clean(std::int64_t index, bool wipe_all) {
        auto op = make_op<CVTCleanSearchDataOperation>();
        op->search_index = index;
        op->wipe_all = wipe_all;
        env.run({op});
        EXPECT_FALSE(op->error()) << op->error()->text();
        return op->typed_result().value_or(-1);
    }
};

TEST_F(SearchOperations, ASearchMarksWhatItFoundAndItsCleaningTakesItsOwnThreadsAway) {
    static std::atomic<int> serial{0};
    std::string mail = "search" + std::to_string(serial++) + "@vantor.test";
    auto& peer = test::sync_peer();
    peer.add_account(mail);
    auto work = peer.create_label(mail, "Work");
    auto add = [&](std::string subject, std::vector<std::string> labels, int minute) {
        testpeer::NewMessage m;
        m.rfc822 = "From: Ann <ann@example.com>\r\nTo: " + mail + "\r\nSubject: " + subject + "\r\nMessage-ID: <" +
                   std::to_string(minute) + "." + mail + ">\r\n\r\nHello\r\n";
        m.label_ids = std::move(labels);
        m.internal_date_ms = 1764547200000 + minute * 60000;
        peer.add_message(mail, m);
    };
    add("Invoice 42", {"INBOX"}, 1);
    add("Invoice 43", {work}, 2);  // not in the inbox: only a search brings it into the store
    add("Lunch", {"INBOX"}, 3);
    auto account = env.signed_in(mail);
    env.run({make_op<CVTListMultipleFoldersOperation>()});
    auto inbox = env.folder_shadow(account, "INBOX");
    auto refresh = make_op<CVTMultiRefreshFolderOperation>();
    refresh->multiple_refresh_info = CVTMultipleRefreshInfo::init(inbox, std::nullopt, nullptr, nullptr, false, false);
    env.run({refresh}, 60s);
    ASSERT_EQ(marks(account), (std::map<std::string, Marks>{{"Invoice 42", {0, 0}}, {"Lunch", {0, 0}}}));

    // The search of the inbox asks the whole account: the folder chooses the account, the text the scope.
    ASSERT_EQ(search(inbox, "Invoice", 2), std::nullopt);
    EXPECT_EQ(marks(account), (std::map<std::string, Marks>{{"Invoice 42", {2, 0}}, {"Invoice 43", {2, 2}}, {"Lunch", {0, 0}}}));

    // The next text: the helper cleans number 2 (its own thread goes, the marks are reset), then searches.
    EXPECT_EQ(clean(2, false), 2);
    EXPECT_EQ(marks(account), (std::map<std::string, Marks>{{"Invoice 42", {0, 0}}, {"Lunch", {0, 0}}}));
    ASSERT_EQ(search(inbox, "invoice", 3), std::nullopt);
    EXPECT_EQ(marks(account), (std::map<std::string, Marks>{{"Invoice 42", {3, 0}}, {"Invoice 43", {3, 3}}, {"Lunch", {0, 0}}}));
    EXPECT_EQ(saved_searches(), std::vector<std::string>{"invoice"});  // one text, whatever its letter case

    // Leaving search mode wipes every search's threads and marks; the inbox keeps its own.
    EXPECT_EQ(clean(-1, true), 2);
    EXPECT_EQ(marks(account), (std::map<std::string, Marks>{{"Invoice 42", {0, 0}}, {"Lunch", {0, 0}}}));

    // Without a folder or an info nothing runs.
    EXPECT_EQ(search(nullptr, "x", 4), CVTError(data_error::missing_folder));
    auto bare = make_op<CVTSearchOperation>();
    env.run({bare});
    EXPECT_EQ(bare->error(), CVTError(data_error::missing_search_info));
}

TEST_F(SearchOperations, SavedSearchesKeepTheTenNewestAndCleaningsKeepTypeTwoSuggestions) {
    env.write([](os::Transaction& t) {
        auto base = std::chrono::system_clock::now() - std::chrono::hours(100);
        // Created newest first, so the row order alone would keep the wrong ones.
        for (int i = 10; i >= 1; --i) {
            auto saved = t.create<CVTSavedSearch>();
            saved->set_search("text " + std::to_string(i));
            saved->set_date(base + std::chrono::hours(i));
        }
        for (std::int16_t type : {1, 2, 3}) t.create<CVTSearchSuggestion>()->set_suggestion_type(type);
        return true;
    });
    auto save = make_op<CVTCreateSavedSearchDataOperation>();
    CVTSearchInfo info;
    info.search_string = "Newest";
    save->search_info = info;
    env.run({save});
    ASSERT_FALSE(save->error());
    auto texts = saved_searches();
    EXPECT_EQ(texts.size(), 10u);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "text 1"), 0);  // the oldest went
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "newest"), 1);

    // A number no thread carries: only the suggestions of types other than 2 go.
    EXPECT_EQ(clean(7, false), 2);
    auto left = env.write([](os::Transaction& t) {
        std::vector<std::int16_t> types;
        for (auto& s : t.fetch_all<CVTSearchSuggestion>(os::fetch_of<CVTSearchSuggestion>())) types.push_back(s->suggestion_type());
        return types;
    });
    EXPECT_EQ(left, std::vector<std::int16_t>{2});

    auto unnumbered = make_op<CVTCleanSearchDataOperation>();
    env.run({unnumbered});
    EXPECT_EQ(unnumbered->error(), CVTError(data_error::missing_search_index));
}
