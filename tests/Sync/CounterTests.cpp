/*
 * Runs the folder-counter operations against a test Gmail peer and compares what they store with
 * what that peer reports. The fixture sets up two signed-in accounts, a disabled one, and the
 * unified account whose folders hold sums over the enabled ones. The refresh tests first list all
 * folders to fill the store, then overwrite some stored counters, clear the peer's request log and
 * run a single operation. The stored numbers then show what was refreshed and the log shows what
 * was asked, so the log has to be cleared directly before the operation under test.
 */
#include <gtest/gtest.h>

#include "Sync/Counters/CVTCountersFoldersConnOperation.h"
#include "Sync/Counters/CVTFolderInfoConnOperation.h"
#include "Sync/Counters/CVTGetFolderGmailOperation.h"
#include "Sync/Labels/CVTListMultipleFoldersOperation.h"
#include "SyncTestEnvironment.h"
#include "ResultOf.h"

using namespace vantor;

namespace {

const std::vector<std::string> main_labels{"INBOX", "STARRED", "SPAM", "DRAFT", "TRASH", "SENT"};

// Adds position by position and takes its length from a, so b must have at least as many entries.
// For example {5, 1} and {7, 2} give {12, 3}.
std::vector<std::int64_t> sum(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
    std::vector<std::int64_t> out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) out[i] = a[i] + b[i];
    return out;
}

class Counters : public ::testing::Test {
protected:
    void SetUp() override {
        demo = env.signed_in("demo@vantor.test", account_state::enabled, 0);
        second = env.signed_in("second@vantor.test", account_state::enabled, 1);
        // A disabled account with counters of its own, which never count.
        off = env.account("off@vantor.test", account_state::disabled, 2);
        // With 1000 in the disabled account's Inbox, a unified sum that took it in would be off by
        // a wide margin, and a refresh of this account would overwrite the number.
        env.folder(off, folder_type::inbox, "INBOX");
        env.set_counters(off, "INBOX", 1000);
        unified = env.unified();
    }
    std::shared_ptr<CVTListMultipleFoldersOperation> list_all() {
        auto op = make_op<CVTListMultipleFoldersOperation>();
        env.run({op});
        return op;
    }
    std::shared_ptr<CVTFolderInfoConnOperation> info(std::shared_ptr<CVTFolderShadow> folder) {
        auto op = make_op<CVTFolderInfoConnOperation>();
        op->folder = std::move(folder);
        env.run({op});
        return op;
    }
    std::size_t requests_for(const std::string& label) {
        std::size_t n = 0;
        // The comparison adds 0 or 1 per request. It matches the full path, so a listing of all
        // labels or a profile request is not counted.
        for (const auto& r : test::sync_peer().requests()) n += r.path == "/gmail/v1/users/me/labels/" + label;
        return n;
    }

    test::SyncTestEnvironment env;
    os::ObjectID demo, second, off, unified;
};

TEST_F(Counters, EveryEnabledAccountIsListedAndSummedIntoTheUnifiedFolders) {
    auto op = list_all();
    ASSERT_FALSE(op->error()) << op->error()->text();
    auto results = test::result_of<std::vector<bool>>(*op);
    ASSERT_TRUE(results);
    // One entry per listed account: demo and second, without the disabled one.
    EXPECT_EQ(results->size(), 2u);

    auto sums = env.folders(unified);
    for (const auto& id : main_labels) {
        SCOPED_TRACE(id);
        auto expected = sum(env.peer_counters("demo@vantor.test", id), env.peer_counters("second@vantor.test", id));
        EXPECT_EQ(test::counters_of(sums[id]), expected);
    }
    // Index 0 is the message total. A unified total above demo's own means that second contributed
    // something other than zero, which the equality above would not show if second's counters were
    // all 0.
    EXPECT_GT(sums["INBOX"].messages_total, env.peer_counters("demo@vantor.test", "INBOX")[0]);
    EXPECT_EQ(env.folder_count(off), 1u);  // the disabled account is not listed
    EXPECT_EQ(env.folders(off)["INBOX"].messages_total, 1000);
}

TEST_F(Counters, AFailingAccountStopsNeitherTheOthersNorTheReport) {
    auto stranger = env.account("stranger@vantor.test", account_state::enabled, -1);  // no sign-in: no token
    auto op = list_all();
    // The operation carries an error and a result at the same time, so a caller that drops the
    // result on error would lose the two accounts that worked.
    ASSERT_TRUE(op->error());
    // The failure is reported, and the accounts that were listed still give their results.
    auto results = test::result_of<std::vector<bool>>(*op);
    ASSERT_TRUE(results);
    EXPECT_EQ(results->size(), 2u);
    EXPECT_EQ(env.folder_count(stranger), 0u);
    EXPECT_GT(env.folder_count(demo), 1u);
    EXPECT_GT(env.folder_count(second), 1u);
    EXPECT_GT(env.folders(unified)["INBOX"].messages_total, 0);
}

TEST_F(Counters, FolderInfoRefreshesOneFolderThenItsUnifiedSum) {
    ASSERT_FALSE(list_all()->error());
    // Changes the stored counter and leaves the peer's alone. If the single-folder refresh touched
    // Starred as well, the 99 would be replaced by the peer's number.
    env.set_counters(demo, "STARRED", 99);
    testpeer::NewMessage incoming;
    incoming.rfc822 = "From: x@vantor.test\r\nSubject: counted\r\n\r\nhello\r\n";
    // Added after the listing, so the Inbox numbers stored so far are out of date and the refresh
    // has something new to fetch.
    test::sync_peer().add_message("demo@vantor.test", incoming);

    test::sync_peer().clear_requests();
    auto one = info(env.folder_shadow(demo, "INBOX"));
    ASSERT_FALSE(one->error()) << one->error()->text();
    EXPECT_EQ(requests_for("INBOX"), 1u);
    auto folders = env.folders(demo);
    EXPECT_EQ(test::counters_of(folders["INBOX"]), env.peer_counters("demo@vantor.test", "INBOX"));
    EXPECT_EQ(folders["STARRED"].messages_total, 99);  // only the folder asked for
    // Demo's fresh numbers are added to second's stored ones. The single Inbox request counted
    // above shows that second was not asked again for this sum.
    EXPECT_EQ(test::counters_of(env.folders(unified)["INBOX"]),
              sum(test::counters_of(folders["INBOX"]), test::counters_of(env.folders(second)["INBOX"])));

    // A unified folder reads each enabled account's folder of its type once.
    env.set_counters(demo, "SENT", 0);
    env.set_counters(second, "SENT", 0);
    // Both stored Sent counters are zero at this point, so non-zero values found afterwards were
    // written by this run and not left over from the listing.
    test::sync_peer().clear_requests();
    auto unified_sent = info(env.folder_shadow(unified, "SENT"));
    ASSERT_FALSE(unified_sent->error()) << unified_sent->error()->text();
    EXPECT_EQ(requests_for("SENT"), 2u);
    auto demo_sent = env.peer_counters("demo@vantor.test", "SENT");
    auto second_sent = env.peer_counters("second@vantor.test", "SENT");
    EXPECT_EQ(test::counters_of(env.folders(demo)["SENT"]), demo_sent);
    EXPECT_EQ(test::counters_of(env.folders(unified)["SENT"]), sum(demo_sent, second_sent));

    // All Mail has no Gmail label: its totals come from the mailbox's profile, its unread counters stay.
    env.set_counters(demo, "ALL MAIL", 7);
    // All four stored counters are 7 here. The two totals must be replaced from the profile while
    // the two unread counters keep their 7, which is why 7 stands second and fourth in the
    // expected list.
    test::sync_peer().clear_requests();
    auto all_mail = info(env.folder_shadow(demo, "ALL MAIL"));
    ASSERT_FALSE(all_mail->error()) << all_mail->error()->text();
    // An assertion that stops the test, because the next line reads element 0 of the log.
    ASSERT_EQ(test::sync_peer().requests().size(), 1u);
    EXPECT_EQ(test::sync_peer().requests()[0].path, "/gmail/v1/users/me/profile");
    auto profile = env.peer_call("demo@vantor.test", "GET", "/profile");
    std::vector<std::int64_t> expected{profile.value("messagesTotal", std::int64_t{0}), 7,
                                       profile.value("threadsTotal", std::int64_t{0}), 7};
    // Missing profile fields fall back to 0 above, so this keeps two zeros from passing as a
    // match.
    EXPECT_GT(expected[0], 0);
    EXPECT_EQ(test::counters_of(env.folders(demo)["ALL MAIL"]), expected);
}

TEST_F(Counters, AllMailIsNeverAskedForByLabelId) {
    ASSERT_FALSE(list_all()->error());
    // Clears the log before the run, so the requests seen after each call belong to that call
    // alone.
    auto counters = [&](std::vector<folder_type> types) {
        auto op = make_op<CVTCountersFoldersConnOperation>();
        op->account_shadow = env.shadow(demo);
        op->folder_types = std::move(types);
        test::sync_peer().clear_requests();
        env.run({op});
        return op;
    };
    // All Mail is dropped from the request without an error as long as another type remains to be
    // asked for.
    auto mixed = counters({folder_type::all_mail, folder_type::inbox});
    ASSERT_FALSE(mixed->error()) << mixed->error()->text();
    EXPECT_EQ(requests_for("INBOX"), 1u);
    EXPECT_EQ(requests_for("ALL MAIL"), 0u);

    auto only = counters({folder_type::all_mail});
    // With All Mail dropped nothing is left to ask, and that ends as no_query before a request
    // goes out.
    ASSERT_TRUE(only->error());
    EXPECT_TRUE(only->error()->is(gmail_error::no_query));
    EXPECT_TRUE(test::sync_peer().requests().empty());

    auto get = make_op<CVTGetFolderGmailOperation>();
    get->account_shadow = env.shadow(demo);
    get->folder_identifier = "ALL MAIL";
    env.run({get});
    // Asking for the single folder is milder than the case above: it ends with neither an error
    // nor a result.
    EXPECT_FALSE(get->error());
    EXPECT_FALSE(get->result());
    EXPECT_TRUE(test::sync_peer().requests().empty());
}

TEST_F(Counters, AccountWithoutMainFoldersHasNothingToAsk) {
    test::sync_peer().add_account("bare@vantor.test");
    auto op = make_op<CVTCountersFoldersConnOperation>();
    // The account is signed in but gets no folders in the store, so the operation finds no label
    // to ask for and ends with the same no_query as a request for All Mail alone.
    op->account_shadow = env.shadow(env.signed_in("bare@vantor.test"));
    env.run({op});
    ASSERT_TRUE(op->error());
    EXPECT_TRUE(op->error()->is(gmail_error::no_query));
}

}  // namespace
