/*
 * Tests how Gmail history ids move between the peer and the local folders: raising a folder's
 * stored id, listing the changes after it, reducing a page to one id and walking several pages.
 * The stored id is the shared state: set_history_id prepares it, a listing sends it as
 * startHistoryId, and folder_state reads back what an operation left there. Operations take their
 * input from fields that are set directly or through feed, which passes one operation's result
 * into a field of another. Tests that count requests clear the peer's log after their preparation,
 * so the counts cover the operations under test.
 */
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "MessageFixtures.h"
#include "Sync/Folders/CVTFolderUtility.h"
#include "Sync/Messages/CVTHistoryInfo.h"
#include "Sync/History/CVTHistoryUpdateOperation.h"
#include "Sync/History/CVTListSyncHistoryOperations.h"
#include "Sync/Messages/CVTParseMessagesOperation.h"

using namespace vantor;
using test::finishing_with;

namespace {

// Sets no labels on the message. The inbox listings below still find it, so they rely on the peer
// filing such a message under INBOX.
testpeer::NewMessage new_message(const std::string& subject) {
    testpeer::NewMessage message;
    message.rfc822 = "From: a@vantor.test\r\nTo: demo@vantor.test\r\nSubject: " + subject + "\r\n\r\nbody\r\n";
    return message;
}

class History : public ::testing::Test {
protected:
    // Keeps object ids instead of fetched objects, because helpers such as set_history_id and
    // folder_state each open their own transaction and fetch the folder again there.
    void SetUp() override {
        demo = env.signed_in(test::demo_mail);
        inbox = env.folder(demo, folder_type::inbox, "INBOX");
        all_mail = env.folder(demo, folder_type::all_mail, CVTFolderUtility::all_mail_label_id());
    }
    // Runs the steps as a chain: each step's previous operation is the one before it.
    void run_chain(const std::vector<CVTBaseOperation::Ptr>& steps) {
        // Starting at 1 leaves the first step without a dependency, so a chain of a single
        // operation is simply run.
        for (std::size_t i = 1; i < steps.size(); ++i) steps[i]->add_dependency(steps[i - 1]);
        env.run(steps);
    }
    // Parses n of the peer's messages into the demo account and returns the stored records. The
    // result is dereferenced without a check, so the parse has to succeed.
    CVTMessageList store_messages(std::size_t n) {
        auto op = make_op<CVTParseMessagesOperation>();
        op->gmail_messages = test::peer_messages(env, n);
        op->account_shadow = env.shadow(demo);
        env.run({op});
        return *op->typed_result();
    }
    void set_history_id(const os::ObjectID& folder, std::optional<std::uint64_t> id) {
        env.write([&](os::Transaction& t) { t.fetch_existing<CVTFolder>(folder)->set_gmailHistoryId(id); });
    }
    // Returns the history id and the update time by value, so a test can compare them after the
    // transaction has ended.
    std::pair<std::optional<std::uint64_t>, std::optional<os::Date>> folder_state(const os::ObjectID& folder) {
        return env.write([&](os::Transaction& t) {
            auto f = t.fetch_existing<CVTFolder>(folder);
            return std::pair{f->gmailHistoryId(), f->lastUpdate()};
        });
    }
    // Leaves the operation unrun so that a test can still attach history_info or added_messages.
    // Any folder other than the inbox is taken to be All Mail.
    std::shared_ptr<CVTHistoryUpdateOperation> update(const os::ObjectID& folder) {
        auto op = make_op<CVTHistoryUpdateOperation>();
        op->folder_shadow = env.folder_shadow(demo, folder == inbox ? "INBOX" : CVTFolderUtility::all_mail_label_id());
        return op;
    }
    // Runs one listing to its end and returns the operation even when it failed, so the caller has
    // to check error() before it reads the result.
    std::shared_ptr<CVTListSyncHistoryMessagesOperation> page(const std::string& label) {
        auto op = make_op<CVTListSyncHistoryMessagesOperation>();
        op->folder_shadow = env.folder_shadow(demo, label);
        env.run({op});
        return op;
    }
    // Picks the history listings out of the peer's log in the order they were sent. The path must
    // match exactly, so message and label requests do not disturb the counts.
    std::vector<testpeer::LoggedRequest> history_requests() {
        std::vector<testpeer::LoggedRequest> found;
        for (const auto& r : test::sync_peer().requests()) {
            if (r.path == "/gmail/v1/users/me/history") found.push_back(r);
        }
        return found;
    }

    // Declared before the ids and destroyed after them, as members are torn down in reverse order.
    test::SyncTestEnvironment env;
    os::ObjectID demo, inbox, all_mail;
};

TEST_F(History, UpdateRaisesTheFolderIdAndNeverLowersIt) {
    // No id and no messages: the target is 0 and the id stays absent, but the folder is marked updated.
    auto empty = update(inbox);
    run_chain({empty});
    EXPECT_EQ(empty->typed_result(), 0u);
    auto [absent, stamped] = folder_state(inbox);
    EXPECT_FALSE(absent);
    EXPECT_TRUE(stamped);

    auto records = store_messages(6);
    // The expected id is worked out from the peer's own data: the largest history id among the
    // messages labelled INBOX. A message without labels counts as having an empty list and is
    // passed over.
    std::uint64_t newest = 0;
    for (const auto& m : test::peer_messages(env, 6)) {
        auto labels = m.label_ids.value_or(std::vector<std::string>{});
        if (std::ranges::find(labels, "INBOX") != labels.end()) newest = std::max(newest, m.history_id->value);
    }

    // The folder's own messages.
    auto from_folder = update(inbox);
    run_chain({from_folder});
    EXPECT_EQ(from_folder->typed_result(), newest);
    EXPECT_EQ(folder_state(inbox).first, newest);

    // A history step farther back gives a larger id; the step just before hands over the added messages.
    auto from_chain = update(inbox);
    auto history = finishing_with(CVTHistoryInfo{newest + 5, {}, {}});
    auto added = finishing_with(CVTMessageList{records[0]});
    feed(history, from_chain, &CVTHistoryUpdateOperation::history_info);
    feed(added, from_chain, &CVTHistoryUpdateOperation::added_messages);
    // The step with newest + 2 is in the chain but is not fed to the update. If newest were 40,
    // the update would be fed 45 while 42 stands nearer to it in the chain, and the result has to
    // be 45.
    run_chain({history, finishing_with(CVTHistoryInfo{newest + 2, {}, {}}), added, from_chain});
    EXPECT_EQ(from_chain->typed_result(), newest + 5);

    // A lower target leaves the id as it is.
    auto lower = update(inbox);
    lower->added_messages = CVTMessageList{records[0]};
    run_chain({lower});
    // The result is the id the folder ends up with, not the lower target that came from the
    // message. This block depends on the one before it having stored newest + 5.
    EXPECT_EQ(lower->typed_result(), newest + 5);
    EXPECT_EQ(folder_state(inbox).first, newest + 5);
}

TEST_F(History, UpdateWithAddedMessagesGoneFromTheStoreIgnoresTheFolder) {
    auto records = store_messages(3);
    // The record goes from the store while the list still refers to it, so the operation is handed
    // a message it can no longer fetch.
    env.write([&](os::Transaction& t) { t.remove(t.fetch_existing<CVTMessage>(records[0]->object_id())); });
    auto op = update(inbox);
    op->added_messages = CVTMessageList{records[0]};
    run_chain({op});
    // A list that was handed over decides the target even when none of its messages can be found:
    // the target is 0, and the folder's id stays absent.
    EXPECT_EQ(op->typed_result(), 0u);
    EXPECT_FALSE(folder_state(inbox).first);

    // No folder_shadow is set here, which has to end in an error instead of a result of 0.
    auto missing = make_op<CVTHistoryUpdateOperation>();
    run_chain({missing});
    EXPECT_TRUE(missing->error()->is(data_error::missing_folder));
}

TEST_F(History, PageYieldsTheNewestChangeAfterTheFolderId) {
    // Read before the message is added, so that the new message is the one change after the start
    // id. Taken afterwards, the id would already cover it and the listing would have nothing to
    // report.
    auto start = test::sync_peer().history_id(test::demo_mail);
    set_history_id(inbox, start);
    set_history_id(all_mail, start);
    auto added = test::sync_peer().add_message(test::demo_mail, new_message("history page"));
    test::sync_peer().clear_requests();

    auto op = page("INBOX");
    ASSERT_FALSE(op->error()) << op->error()->text();
    EXPECT_EQ(op->typed_result(), (HistoryIdList{added.history_id}));
    auto all = page(CVTFolderUtility::all_mail_label_id());
    ASSERT_FALSE(all->error()) << all->error()->text();
    EXPECT_EQ(all->typed_result(), (HistoryIdList{added.history_id}));

    auto requests = history_requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].param("labelId"), "INBOX");
    EXPECT_EQ(requests[0].param("startHistoryId"), std::to_string(start));
    // page() sets no limit, so 10 is what the operation asks for by itself. The roller test below
    // lowers it to 2.
    EXPECT_EQ(requests[0].param("maxResults"), "10");
    // The key occurs four times, so the raw query is searched instead of a single parameter. This
    // also fixes the order of the four types.
    EXPECT_NE(requests[0].query.find("historyTypes=labelAdded&historyTypes=labelRemoved&historyTypes=messageAdded"
                                     "&historyTypes=messageDeleted"),
              std::string::npos);
    EXPECT_FALSE(requests[1].param("labelId"));  // "ALL MAIL" is ours, never Gmail's
}

TEST_F(History, CollectorCountsOnlyRecordsWithChanges) {
    // Both records have ids but only the second gets a change: 900 has empty lists, 700 has one
    // deleted message.
    gmail::HistoryRecord quiet{*gmail::GmailId::from_decimal("900"), {}, {}, {}, {}, {}};
    gmail::HistoryRecord changed = quiet;
    changed.id = *gmail::GmailId::from_decimal("700");
    changed.messages_deleted.push_back(gmail::Message{});
    struct Case {
        std::vector<gmail::HistoryRecord> records;
        // No records, or only quiet ones, give an empty list. As soon as one record has a change
        // the page yields an id, and that id may belong to a quiet record: 700 with a change and
        // 900 without give 900.
        HistoryIdList expected;
    } cases[] = {{{}, {}}, {{quiet}, {}}, {{changed, quiet}, {900}}};
    for (const auto& c : cases) {
        auto collect = make_op<CVTCollectHistoryMessagesOperation>();
        // Inside this loop the local page hides the fixture's page() helper.
        auto page = finishing_with(gmail::HistoryPage{c.records, std::nullopt, std::nullopt});
        feed(page, collect, &CVTCollectHistoryMessagesOperation::page);
        run_chain({page, collect});
        EXPECT_EQ(collect->typed_result(), c.expected);
    }
    // A listing that gave no page leaves the collector without input.
    auto nothing = make_op<CVTOperation<gmail::HistoryPage>>();
    // Finishes without a result and without an error, so the collector has to notice the missing
    // page itself.
    nothing->execute_block = [](const CVTBaseOperation::Ptr& self) { self->finish(); };
    auto wrong = make_op<CVTCollectHistoryMessagesOperation>();
    feed(nothing, wrong, &CVTCollectHistoryMessagesOperation::page);
    run_chain({nothing, wrong});
    EXPECT_TRUE(wrong->error()->is(data_error::missing_history));
}

TEST_F(History, AStartIdGmailNoLongerKeepsFailsOnceAndLeavesTheFolderToAFullSync) {
    test::LogCapture log;
    set_history_id(inbox, test::sync_peer().history_id(test::demo_mail));
    test::sync_peer().add_message(test::demo_mail, new_message("forgotten"));
    // The folder's start id has to be stored before this call, so that it belongs to the history
    // the peer drops.
    test::sync_peer().forget_history(test::demo_mail);
    test::sync_peer().clear_requests();

    auto expired = page("INBOX");
    ASSERT_TRUE(expired->error());
    EXPECT_TRUE(expired->error()->is(gmail_error::history_404)) << expired->error()->text();
    EXPECT_TRUE(log.contains("elaborate_result 404 INBOX"));
    // The failed listing also clears the folder's stored id. Were it kept, each later listing
    // would send the same expired id and get the same 404.
    EXPECT_FALSE(folder_state(inbox).first);

    // The next listing has no start id: it fails before sending anything.
    auto again = page("INBOX");
    EXPECT_TRUE(again->error()->is(data_error::missing_historyid));
    // One request for two listings: the 404 was not retried, and the second listing stopped before
    // the network.
    EXPECT_EQ(history_requests().size(), 1u);
}

}  // namespace

namespace {

TEST_F(History, RollerWalksThePagesAndStopsAtAnExpiredStartId) {
    set_history_id(inbox, test::sync_peer().history_id(test::demo_mail));
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(test::sync_peer().add_message(test::demo_mail, new_message("roll " + std::to_string(i))).history_id);
    // Runs a new roller over the inbox with two results per page, so that five changes need more
    // than one page.
    auto roll = [&] {
        auto roller = make_op<CVTListSyncHistoryRollerOperation>();
        roller->folder_shadow = env.folder_shadow(demo, "INBOX");
        roller->max_gmail_fetch_results = 2;
        env.run({roller});
        return roller;
    };
    test::sync_peer().clear_requests();
    auto roller = roll();
    ASSERT_FALSE(roller->error()) << roller->error()->text();
    // One id per page, the newest on it: five messages in pages of two split into 0 and 1, 2 and
    // 3, then 4 alone, which gives ids 1, 3 and 4 from three requests.
    EXPECT_EQ(roller->typed_result(), (std::vector<std::uint64_t>{ids[1], ids[3], ids[4]}));
    EXPECT_EQ(history_requests().size(), 3u);

    test::sync_peer().forget_history(test::demo_mail);
    test::sync_peer().add_message(test::demo_mail, new_message("after forgetting"));
    test::sync_peer().clear_requests();
    auto expired = roll();
    EXPECT_TRUE(expired->error()->is(gmail_error::history_404));
    // The first page already fails, so the roller must not ask for another.
    EXPECT_EQ(history_requests().size(), 1u);
}

}  // namespace
