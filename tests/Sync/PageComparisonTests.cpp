// The comparison of one page of remote threads with the store, in the store alone: the id window of the
// removal pass, the representatives, the date the roller is told, and the add-and-update pass.
#include <gtest/gtest.h>

#include <set>

#include "../Accounts/AccountsTestEnvironment.h"
#include "../support/LogCapture.h"
#include "Content/Parsing/CVTMessageUtility.h"
#include "Platform/ObjectStore/Savepoint.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Sync/ThreadList/CVTListSyncThreadUtility.h"
#include "Sync/Support/SuccessesOfType.h"

using namespace vantor;
using Ids = std::set<std::string>;

namespace {

constexpr std::uint64_t base_ms = 1700000000000;

// A Gmail message as format "full" gives it, enough to be stored; id and date grow together as on Gmail.
gmail::Message remote(int n, std::vector<std::string> labels, std::optional<int> thread = std::nullopt) {
    gmail::Message m;
    m.id = gmail::GmailId::from_hex("00000000000a0" + std::to_string(100 + n));
    m.thread_id = gmail::GmailId::from_hex("00000000000a0" + std::to_string(100 + thread.value_or(n)));
    m.label_ids = std::move(labels);
    m.internal_date = base_ms + static_cast<std::uint64_t>(n) * 3600000;
    gmail::MessagePart payload;
    payload.mime_type = "text/plain";
    payload.headers = {{"From", "ann@example.com"}, {"Subject", "message " + std::to_string(n)},
                       {"Date", "Tue, 14 Nov 2023 22:13:20 +0000"}};
    payload.body = gmail::MessagePartBody{};
    payload.body->data = "aGVsbG8";
    m.payload = payload;
    return m;
}
std::string id_of(int n) { return remote(n, {}).id->text; }

gmail::Thread thread_of(std::vector<gmail::Message> messages) {
    gmail::Thread t;
    t.id = *messages.front().thread_id;
    t.messages = std::move(messages);
    return t;
}

struct SeenDateRoller : CVTListSyncThreadRollerOperationProtocol {
    std::optional<os::Date> seen;
    std::optional<os::Date> last_seen_date() const override { return seen; }
    void set_last_seen_date(std::optional<os::Date> date) override { seen = date; }
};

class PageComparison : public ::testing::Test {
protected:
    void SetUp() override {
        owner = env.account("cmp@vantor.test");
        inbox = env.folder(owner, folder_type::inbox, "INBOX");
        env.folder(owner, folder_type::unread, "UNREAD");
        env.folder(owner, folder_type::generic, "Label_1");
        all_mail = env.folder(owner, folder_type::all_mail, "ALL MAIL");
        env.write([&](os::Transaction& t) {
            t.fetch_existing<CVTFolder>(inbox)->set_name("Inbox");
            t.fetch_existing<CVTFolder>(inbox)->set_gmailMessagesTotal(6);
        });
        // Six inbox threads of one message each, oldest first.
        for (int n = 1; n <= 6; ++n) store(remote(n, {"INBOX"}));
    }
    void store(const gmail::Message& m) {
        env.write([&](os::Transaction& t) {
            ASSERT_TRUE(CVTMessageUtility::create_or_update_message(m, t.fetch_existing<CVTAccount>(owner), nullptr, t));
        });
    }
    // Runs the removal pass on a page and undoes it; answers the removed ids and the ids that lost the folder.
    std::pair<Ids, Ids> removal(const os::ObjectID& folder_id, std::uint64_t round, bool load_more, bool full_fetch,
                                const std::vector<gmail::Thread>& page, SeenDateRoller* roller = nullptr) {
        return env.write([&](os::Transaction& t) {
            os::Savepoint undo(t);
            auto folder = t.fetch_existing<CVTFolder>(folder_id);
            auto removed = CVTListSyncThreadUtility::check_remove_messages(
                round, load_more, full_fetch, t.fetch_existing<CVTAccount>(owner), folder, page, roller, t, std::chrono::system_clock::now());
            Ids ids, left;
            for (auto& m : removed) ids.insert(*m->gmailMessageId());
            for (int n = 1; n <= 6; ++n) {
                auto m = CVTMessageUtility::find_message(*t.fetch_existing<CVTAccount>(owner), id_of(n), t);
                bool in_inbox = false;
                for (auto& f : m->folders()) in_inbox = in_inbox || f->gmailLabelId() == "INBOX";
                if (!in_inbox) left.insert(id_of(n));
            }
            undo.rollback();
            return std::pair(ids, left);
        });
    }

    test::AccountsTestEnvironment env;
    os::ObjectID owner, inbox, all_mail;
};

TEST_F(PageComparison, TheWindowOfIdsDependsOnRoundLoadMoreAndFullFetch) {
    // The page shows threads 2 and 4 in the inbox; thread 3 has left it.
    std::vector<gmail::Thread> page{thread_of({remote(4, {"INBOX"})}), thread_of({remote(2, {"INBOX"})})};
    struct Case {
        const char* name;
        std::uint64_t round;
        bool load_more, full_fetch;
        Ids removed;
    };
    const std::vector<Case> cases{
        {"a later page covers its own ids", 2, false, false, {id_of(3)}},
        {"the first page covers up to the newest", 1, false, false, {id_of(3), id_of(5), id_of(6)}},
        {"a page holding the whole label covers the folder", 1, false, true, {id_of(1), id_of(3), id_of(5), id_of(6)}},
        {"load more covers everything older", 2, true, false, {id_of(1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SeenDateRoller roller;
        auto [removed, left] = removal(inbox, c.round, c.load_more, c.full_fetch, page, &roller);
        EXPECT_EQ(removed, c.removed);
        EXPECT_EQ(left, c.removed);
        ASSERT_TRUE(roller.seen);
        EXPECT_EQ(*roller.seen, os::Date(std::chrono::seconds((base_ms + 2 * 3600000) / 1000)));
    }
}

TEST_F(PageComparison, RepresentativesCarryTheLabelAndOnlyTheyWidenTheWindow) {
    // Thread 4 gained a newer reply without the inbox label: its older message still stands for it. A thread
    // without the label (older than everything) has no representative and does not widen the window.
    auto reply = remote(7, {"SENT"}, 4);
    auto unlabelled = remote(0, {"Label_1"});
    std::vector<gmail::Thread> page{thread_of({remote(4, {"INBOX"}), reply}), thread_of({unlabelled})};
    auto [removed, left] = removal(inbox, 1, false, false, page);
    EXPECT_EQ(removed, (Ids{id_of(5), id_of(6)}));

    // In All Mail the newest message of every thread stands for it (the reply, not stored yet, for thread 4):
    // the stored ones are returned for the re-check, yet none loses a folder.
    auto [all_removed, all_left] = removal(all_mail, 1, false, true, page);
    EXPECT_TRUE(all_left.empty());
    EXPECT_EQ(all_removed.count(id_of(4)), 1u);
}

TEST_F(PageComparison, OfTwoRepresentativesOfOneDateTheLaterOnThePageIsTheOldest) {
    auto two = remote(2, {"INBOX"}), four = remote(4, {"INBOX"});
    four.internal_date = two.internal_date;
    auto five = thread_of({remote(5, {"INBOX"})});
    // Thread 3 is missing from the page: it is removed only when the window reaches down to message 2.
    auto [removed, left] = removal(inbox, 2, false, false, {five, thread_of({four}), thread_of({two})});
    EXPECT_EQ(removed, Ids{id_of(3)});
    auto [kept, none] = removal(inbox, 2, false, false, {five, thread_of({two}), thread_of({four})});
    EXPECT_TRUE(kept.empty());
}

TEST_F(PageComparison, APageWithoutUsableRepresentativeRemovesNothing) {
    test::LogCapture log;
    auto undated = remote(2, {"INBOX"});
    undated.internal_date.reset();
    SeenDateRoller roller;
    auto [removed, left] = removal(inbox, 2, false, false, {thread_of({remote(4, {"INBOX"})}), thread_of({undated})}, &roller);
    EXPECT_TRUE(removed.empty() && left.empty());
    EXPECT_FALSE(roller.seen);  // the date is unknown: the roller keeps what it had

    auto nameless = remote(5, {"INBOX"});
    nameless.id.reset();
    auto [removed2, left2] = removal(inbox, 2, false, false, {thread_of({nameless}), thread_of({remote(2, {"INBOX"})})}, &roller);
    EXPECT_TRUE(removed2.empty() && left2.empty());
    EXPECT_TRUE(roller.seen);  // the oldest is dated: the roller learns how far the page reached
    EXPECT_EQ(log.count_starting_with("no messages in thread - folder Inbox"), 2);

    auto [removed3, left3] = removal(inbox, 1, false, false, {});
    EXPECT_TRUE(removed3.empty());
}

TEST_F(PageComparison, StoredCopiesFollowTheirLabelsUnlessAnActionIsPendingAndNewOnesAreAddedOnce) {
    store(remote(8, {"INBOX", "UNREAD"}));
    // Message 2 has a user command still to run: its folders stay as they are.
    env.write([&](os::Transaction& t) {
        auto action = t.create<CVTAction>();
        action->set_action_is_retryable(1);
        action->set_action_messages({CVTMessageUtility::find_message(*t.fetch_existing<CVTAccount>(owner), id_of(2), t)});
    });
    auto fresh = remote(9, {"INBOX"});
    std::vector<gmail::Message> page{remote(8, {"INBOX"}), remote(2, {"Label_1"}), fresh, fresh};

    auto [added, updated, unread8, folders2] = env.write([&](os::Transaction& t) {
        auto account = t.fetch_existing<CVTAccount>(owner);
        auto [to_add, to_update] = CVTListSyncThreadUtility::check_add_update_messages(
            1, account, t.fetch_existing<CVTFolder>(inbox), page, t, std::chrono::system_clock::now());
        Ids add, update, folders;
        for (auto& m : to_add) add.insert(m.id->text);
        for (auto& [record, m] : to_update) update.insert(*record->gmailMessageId());
        EXPECT_EQ(to_add.size(), 1u);
        for (auto& f : CVTMessageUtility::find_message(*account, id_of(2), t)->folders()) folders.insert(*f->gmailLabelId());
        return std::tuple(add, update, CVTMessageUtility::find_message(*account, id_of(8), t)->unread(), folders);
    });
    EXPECT_EQ(added, Ids{fresh.id->text});
    EXPECT_EQ(updated, (Ids{id_of(8), id_of(2)}));
    EXPECT_EQ(unread8, 0);                   // read on Gmail: the flag follows the label
    EXPECT_EQ(folders2, Ids{"INBOX"});      // the pending action keeps Label_1 off
}

TEST(PageComparisonHelpers, SortsStablyAndReadsBatchesOfOneClass) {
    auto a = remote(1, {}), b = remote(2, {}), c = remote(3, {});
    b.internal_date = a.internal_date;
    c.internal_date.reset();
    std::vector<gmail::Message> list{c, a, b};
    CVTListSyncThreadUtility::sort_by_internal_date(list, true, 0);
    EXPECT_EQ(list[0].id, a.id);  // equal dates keep their order
    EXPECT_EQ(list[1].id, b.id);
    EXPECT_EQ(list[2].id, c.id);  // a missing date counts as 0

    BatchResult threads, mixed;
    threads.successes = {{"1", BatchReply(R"({"id": "00000000000000a1", "messages": []})")},
                         {"2", BatchReply(R"({"id": "00000000000000a2"})")}};
    mixed.successes = {{"1", BatchReply(R"({"id": "00000000000000b1"})")}, {"2", BatchReply(R"("not a thread")")}};
    auto read = successes_of_type<gmail::Thread>({threads, mixed});
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].id.text, "00000000000000a1");
}

}  // namespace
