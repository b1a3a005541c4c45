/*
 * Drives folder refreshes end to end against the test mail server that sync_peer() gives, and
 * checks them from three sides: the operation's own result, the folder as the store holds it, and
 * the requests and log lines left behind. A test lists the labels, builds a request for a folder
 * or for all inboxes, runs it and compares. Server faults delay or refuse chosen requests, so that
 * overlap, failure and cancelling happen at a known moment. The last test works on the store
 * alone, with the step that sets a folder's newest and oldest dates.
 */
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>
#include <type_traits>

#include "Sync/Cycle/CVTAppCycleManager.h"
#include "LogCapture.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Model/CVTThreadSort.h"
#include "Sync/History/CVTListSyncHistoryOperations.h"
#include "Sync/Labels/CVTListMultipleFoldersOperation.h"
#include "Sync/Refresh/CVTListSyncSingleFolderShadowOperation.h"
#include "Sync/Refresh/CVTMultiRefreshFolderOperation.h"
#include "Sync/Refresh/CVTRefreshSingleFolderShadowOperation.h"
#include "Sync/Refresh/FolderPlanDataOperations.h"
#include "SyncTestEnvironment.h"
#include "TestMailboxes.h"
#include "Store/Model/CVTAccount.h"
#include "ResultOf.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

// Chooses the branch in the load-more test and guards the failing-account test. While it is true,
// refreshes are expected to end without an error.
constexpr bool list_step_available = true;

const std::string demo_mail = "demo@vantor.test";
const std::string second_mail = "second@vantor.test";

// GoogleTest builds a new fixture for each test, but the server behind sync_peer() outlives it.
// Requests, faults and mailboxes therefore carry over unless a test clears them or uses an address
// of its own.
class Refresh : public ::testing::Test {
protected:
    // The request list is emptied first, since the server may still hold what an earlier test
    // asked for.
    void SetUp() override {
        test::sync_peer().clear_requests();
        demo = env.signed_in(demo_mail, account_state::enabled, 0);
    }
    // Tests call this before they ask for a folder by its label. Its own requests are recorded
    // too, so tests that count requests clear the list afterwards.
    void list_labels() {
        auto op = make_op<CVTListMultipleFoldersOperation>();
        env.run({op});
        ASSERT_FALSE(op->error()) << op->error()->text();
    }
    std::shared_ptr<CVTMultiRefreshFolderOperation> refresh_op(CVTMultipleRefreshInfo request) {
        auto op = make_op<CVTMultiRefreshFolderOperation>();
        op->multiple_refresh_info = std::move(request);
        return op;
    }
    // Builds the operation, runs it and hands it back, so that callers can read its error and
    // result straight away. Tests that need overlapping refreshes use refresh_op with a queue of
    // their own instead.
    std::shared_ptr<CVTMultiRefreshFolderOperation> refresh(CVTMultipleRefreshInfo request) {
        auto op = refresh_op(std::move(request));
        env.run({op});
        return op;
    }
    // With both flags false this is a plain refresh; load_more asks for older threads and resync
    // for the folder to be emptied and listed again.
    CVTMultipleRefreshInfo inbox_of(const os::ObjectID& account, bool load_more = false, bool resync = false,
                                    std::shared_ptr<const CVTSearchInfo> search = nullptr) {
        return CVTMultipleRefreshInfo::init(env.folder_shadow(account, "INBOX"), std::nullopt, nullptr, std::move(search),
                                            load_more, resync);
    }
    std::size_t label_gets(const std::string& label = "INBOX") {
        std::size_t n = 0;
        // The whole path is compared, so a listing of all labels does not count. Each match adds
        // 1, over everything recorded since the list was last cleared.
        for (const auto& r : test::sync_peer().requests()) n += r.path == "/gmail/v1/users/me/labels/" + label;
        return n;
    }
    // An operation without a result gives an empty list, so callers check the size before they
    // index it.
    static CVTRefreshFolderInfoResults results_of(const CVTBaseOperation& op) {
        return test::result_of<CVTRefreshFolderInfoResults>(op).value_or(CVTRefreshFolderInfoResults{});
    }
    // Starts a plain refresh of the demo inbox whose counter request the server holds for a while, and waits
    // until that request has come.
    std::shared_ptr<CVTMultiRefreshFolderOperation> start_held_refresh(OperationQueue& queue,
                                                                      std::chrono::milliseconds held_for = 1500ms) {
        testpeer::Fault hold;
        hold.path_prefix = "/gmail/v1/users/me/labels/INBOX";
        hold.delay = held_for;
        // Only one request is held. A later counter read, such as that of a search on the same
        // folder, passes at once.
        hold.times = 1;
        test::sync_peer().inject_fault(hold);
        auto first = refresh_op(inbox_of(demo));
        queue.add_operation(first);
        // Waiting for the request proves that the refresh is under way before the test adds a
        // rival. The count must be exactly 1, so callers have to clear the recorded requests
        // first.
        EXPECT_TRUE(main_queue::spin_until([&] { return label_gets() == 1; }, 10s));
        return first;
    }
    // Waits, turning the main queue, until the operations have finished. The bound is generous: syncing the demo
    // mailbox takes about half a minute under the sanitizers on a busy machine.
    void wait_for(const std::vector<CVTBaseOperation::Ptr>& ops) {
        // A failed ASSERT leaves only this helper, not the test that called it, so tests still
        // check the operations themselves.
        ASSERT_TRUE(main_queue::spin_until(
            [&] {
                for (auto& op : ops)
                    if (!op->is_finished()) return false;
                return true;
            },
            120s));
    }

    test::SyncTestEnvironment env;
    // An id rather than a record, so each transaction can fetch its own record from it.
    os::ObjectID demo;
};

// A request that names no folder is a success with an empty result and no traffic, whereas an
// operation that was given no request at all is an error.
TEST_F(Refresh, RequestsWithoutFoldersOrWithoutARequestFinishAsTheyShould) {
    auto nothing = refresh(CVTMultipleRefreshInfo::init(nullptr, std::nullopt, nullptr, nullptr, false, false));
    EXPECT_FALSE(nothing->error());
    ASSERT_TRUE(nothing->typed_result());
    EXPECT_TRUE(nothing->typed_result()->empty());
    EXPECT_TRUE(test::sync_peer().requests().empty());

    auto missing = make_op<CVTMultiRefreshFolderOperation>();
    env.run({missing});
    ASSERT_TRUE(missing->error());
    EXPECT_EQ(*missing->error(), CVTError(data_error::missing_multiple_refresh_info));

    // A search without a folder searches its own folder; a type wins over a folder.
    auto search = std::make_shared<CVTSearchInfo>();
    search->folder = std::make_shared<CVTFolderShadow>(*env.main_record<CVTFolder>(env.folder(demo, folder_type::inbox, "INBOX")));
    // Shared pointers compare by address, so this asks for the very same shadow and not merely an
    // equal one.
    EXPECT_EQ(CVTMultipleRefreshInfo::init(nullptr, std::nullopt, nullptr, search, false, false).folder, search->folder);
    auto typed = CVTMultipleRefreshInfo::init(search->folder, folder_type::sent, nullptr, nullptr, false, false);
    EXPECT_EQ(typed.folder_type, folder_type::sent);
}

// The count runs on over both refreshes: 0 after the load-more, then 1, which is therefore the
// plain refresh's own read.
TEST_F(Refresh, LoadMoreSkipsTheCounterStepAndAPlainRefreshReadsIt) {
    list_labels();
    test::sync_peer().clear_requests();
    auto more = refresh(inbox_of(demo, true));
    EXPECT_EQ(label_gets(), 0u);
    auto plain = refresh(inbox_of(demo));
    EXPECT_EQ(label_gets(), 1u);
    for (auto* op : {more.get(), plain.get()}) {
        if (list_step_available) {
            EXPECT_FALSE(op->error()) << op->error()->text();
        } else {  // the stand-in list step fails loudly: no refresh may claim a success
            ASSERT_TRUE(op->error());
            EXPECT_NE(op->error()->text().find("not available"), std::string::npos) << op->error()->text();
        }
    }
}

TEST_F(Refresh, ADuplicateIsSkippedWhileTheFirstRefreshHoldsItsFolder) {
    list_labels();
    test::sync_peer().clear_requests();
    test::LogCapture log;
    // Four places let the second, the search and the third refresh run while the held one still
    // occupies its own. With a width of 1 they would only start after it, and nothing would be
    // skipped.
    OperationQueue queue("refresh test", 4);
    auto first = start_held_refresh(queue);

    auto second = refresh_op(inbox_of(demo));
    queue.add_operation(second);
    wait_for({second});
    // A search of the same folder is never skipped, and its end leaves the first refresh's key in place.
    auto search_info = std::make_shared<CVTSearchInfo>();
    search_info->search_string = "hello";
    auto search = refresh_op(inbox_of(demo, false, false, search_info));
    queue.add_operation(search);
    wait_for({search});
    auto third = refresh_op(inbox_of(demo));
    queue.add_operation(third);
    wait_for({third});
    // Guards the checks below: had the held refresh already ended, the folder would be free and
    // the later ones would have no reason to be skipped.
    EXPECT_FALSE(first->is_finished()) << "the held refresh should still run";

    for (auto* skipped : {second.get(), third.get()}) {
        EXPECT_FALSE(skipped->error());
        auto results = results_of(*skipped);
        ASSERT_EQ(results.size(), 1u);
        // A skip is reported as a result and not as an error: one entry for the folder, marked
        // skipped and without messages.
        EXPECT_TRUE(results[0]->skipped);
        EXPECT_FALSE(results[0]->messages);
    }
    // One line each for the second and the third refresh; the search must not add one.
    EXPECT_EQ(log.count_starting_with("avoid_refresh INBOX " + demo_mail), 2);
    EXPECT_EQ(label_gets(), 2u);  // the first refresh's and the search's

    wait_for({first});
    // Once the first refresh is done the folder is free again.
    auto after = refresh_op(inbox_of(demo));
    queue.add_operation(after);
    wait_for({after});
    auto results = results_of(*after);
    if (!results.empty()) {
        EXPECT_FALSE(results[0]->skipped);
    }
    // The two reads from before plus one by this refresh, which shows that it really ran.
    EXPECT_EQ(label_gets(), 3u);
    queue.wait_until_all_finished();
}

// Three accounts take part and one of them cannot sync. The operation must carry that account's
// error and still return the results of the other two, demo first; the stranger gets no entry of
// its own.
TEST_F(Refresh, AFailingAccountHidesNeitherTheOthersResultsNorItsError) {
    if (!list_step_available) GTEST_SKIP() << "thread-list synchronisation is not available yet";
    auto second = env.signed_in(second_mail, account_state::enabled, 2);
    list_labels();
    auto stranger = env.account("stranger@vantor.test", account_state::enabled, 1);  // never signed in
    env.folder(stranger, folder_type::inbox, "INBOX");
    auto op = refresh(CVTMultipleRefreshInfo::inbox_request());
    ASSERT_TRUE(op->error());
    auto results = results_of(*op);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0]->folder_shadow->account_shadow->mail, demo_mail);
    EXPECT_EQ(results[1]->folder_shadow->account_shadow->mail, second_mail);
    for (const auto& result : results) EXPECT_GT(result->threads_after.value_or(0), 0);
    (void)second;
}

// The folder's threads and messages in the store, and its history id.
struct Held {
    // The zeros matter: a default Held stands for an emptied folder and is compared as such in the
    // resync test.
    std::int64_t threads = 0, messages = 0;
    std::uint64_t history = 0;
    bool operator==(const Held&) const = default;
};

Held held(test::SyncTestEnvironment& env, const os::ObjectID& folder) {
    // Counts and history id are read in one transaction, so they describe the same state. A folder
    // without a history id gives 0.
    return env.write([&](os::Transaction& t) {
        auto [threads, messages] = folder_thread_message_counts(folder, t);
        return Held{threads, messages, t.fetch_existing<CVTFolder>(folder)->gmailHistoryId().value_or(0)};
    });
}

// The server's counters and the thread listing are separate requests, so one can succeed while the
// other fails. The stored total must then match the threads the store holds, here 1, although the
// server already counts 2.
TEST_F(Refresh, AFolderWhoseListingFailsKeepsTheCountersOfWhatItsListShows) {
    const std::string mail = "counted@vantor.test";
    auto& peer = test::sync_peer();
    peer.add_account(mail);
    // The number goes into both the subject and the Message-ID, and no reply header is set, so
    // each call starts a thread of its own.
    auto arrive = [&](int n) {
        testpeer::NewMessage m;
        m.rfc822 = "From: Ann <ann@example.com>\r\nTo: " + mail + "\r\nSubject: counted " + std::to_string(n) +
                   "\r\nMessage-ID: <counted-" + std::to_string(n) + "@example.com>\r\n\r\nHello\r\n";
        peer.add_message(mail, m);
    };
    arrive(1);
    auto account = env.signed_in(mail, account_state::enabled, 3);
    list_labels();
    auto threads_total = [&] { return env.folders(account)["INBOX"].threads_total; };
    auto first = refresh(inbox_of(account));
    ASSERT_FALSE(first->error()) << first->error()->text();
    EXPECT_EQ(threads_total(), 1);

    // A new thread, which the counters see but the listing never brings.
    arrive(2);
    testpeer::Fault refuse;
    refuse.method = "GET";
    // Anchored at both ends so that only the listing is refused; a prefix would also catch
    // requests for single threads.
    refuse.path_regex = "^/gmail/v1/users/me/threads$";
    refuse.status = 403;
    int fault = peer.inject_fault(refuse);
    auto failed = refresh(inbox_of(account));
    // Cleared before the assertions, because an ASSERT that fails ends the test and would leave
    // the fault in the server for the tests after it.
    peer.clear_fault(fault);
    ASSERT_TRUE(failed->error());
    EXPECT_EQ(threads_total(), 1);
    EXPECT_EQ(held(env, env.folder_shadow(account, "INBOX")->folder).threads, 1);

    // With the listing allowed again the second thread is stored, and only now may the total move
    // from 1 to 2.
    auto again = refresh(inbox_of(account));
    ASSERT_FALSE(again->error()) << again->error()->text();
    EXPECT_EQ(threads_total(), 2);
}

TEST_F(Refresh, AResyncClearsTheFolderBeforeItListsItAgain) {
    list_labels();
    ASSERT_FALSE(refresh(inbox_of(demo))->error());
    auto inbox = env.folder_shadow(demo, "INBOX")->folder;
    auto synced = held(env, inbox);
    ASSERT_GT(synced.threads, 0);

    // With the listing refused, what is left shows what ran before it: the folder emptied.
    testpeer::Fault refuse;
    // A prefix this time, so the listing and the reads of single threads are both refused and
    // nothing can refill the folder.
    refuse.path_prefix = "/gmail/v1/users/me/threads";
    refuse.status = 500;
    int fault = test::sync_peer().inject_fault(refuse);
    auto failed = refresh(inbox_of(demo, false, true));
    EXPECT_TRUE(failed->error());
    // No threads, no messages and no history id: the resync drops the history id together with the
    // contents.
    EXPECT_EQ(held(env, inbox), Held{});
    test::sync_peer().clear_fault(fault);

    auto resync = refresh(inbox_of(demo, false, true));
    ASSERT_FALSE(resync->error()) << resync->error()->text();
    // Only the counts are compared with the first synchronisation; the history id is left out.
    auto again = held(env, inbox);
    EXPECT_EQ(again.threads, synced.threads);
    EXPECT_EQ(again.messages, synced.messages);
}

TEST_F(Refresh, AnExpiredHistoryLeadsToOneResyncNotALoop) {
    list_labels();
    ASSERT_FALSE(refresh(inbox_of(demo))->error());
    auto inbox = env.folder_shadow(demo, "INBOX")->folder;
    auto synced = held(env, inbox);
    env.write([&](os::Transaction& t) {
        // Puts an old id in the folder, which the server, told below to forget its history,
        // answers with 404.
        t.fetch_existing<CVTFolder>(inbox)->set_gmailHistoryId(1);
        return 0;
    });
    test::sync_peer().forget_history(demo_mail);
    test::LogCapture log;
    // Gives the statuses of all history requests since SetUp, not just those of the latest run.
    auto history_requests = [] {
        std::vector<int> statuses;
        for (const auto& r : test::sync_peer().requests())
            if (r.path == "/gmail/v1/users/me/history") statuses.push_back(r.status);
        return statuses;
    };
    // The history-based plan: the folder's history listing, then the plan that reads its outcome.
    auto run_history_plan = [&] {
        // Looked up inside the lambda, so the second run does not work from the shadow taken
        // before the first one resynced.
        auto shadow = env.folder_shadow(demo, "INBOX");
        auto history = make_op<CVTListSyncHistoryRollerOperation>();
        history->folder_shadow = shadow;
        auto plan = make_op<CVTListSyncSingleFolderShadowOperation>();
        plan->checked_history = true;
        plan->history_listing = history;
        plan->error_interrupt_chain = false;  // the plan reads the listing's error itself
        plan->refresh_info_result = std::make_shared<CVTRefreshFolderInfoResult>(
            shadow, std::make_shared<CVTRefreshInfo>(shadow, false, false, nullptr));
        OperationQueue queue("history plan", 1);
        // The order matters, since the plan reads the outcome of the listing it points to; the
        // chain runs the listing first.
        CVTBaseOperation::chain(queue, {history, plan});
        wait_for({plan});
        queue.wait_until_all_finished();
        return plan;
    };
    auto first = run_history_plan();
    ASSERT_FALSE(first->error()) << first->error()->text();
    // The vector must match as a whole: one history request so far, and that one refused. The plan
    // then recovers by a resync and ends without an error.
    EXPECT_EQ(history_requests(), std::vector<int>{404});
    EXPECT_EQ(log.count_starting_with("list sync hist resync INBOX"), 1);
    auto after = held(env, inbox);
    EXPECT_EQ(after.threads, synced.threads);
    EXPECT_EQ(after.messages, synced.messages);
    // The resync must replace the expired id, or the next run would ask with it again and resync
    // for ever.
    EXPECT_NE(after.history, 1u);

    run_history_plan();
    auto statuses = history_requests();
    // The second run may make history requests with other outcomes; only the number of 404 answers
    // has to stay at one.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 404), 1) << "the expired id must not be asked for again";
    EXPECT_EQ(log.count_starting_with("list sync hist resync INBOX"), 1);
}

// A mailbox of 120 inbox threads, one message each, that the tests only read.
const std::string& many_threads_mailbox() {
    static const std::string mail = "many-threads@vantor.test";
    // The static makes the mailbox on the first call only, whichever test comes first. The comma
    // expression runs make_mailbox and then yields the true that is stored.
    static bool made = (test::make_mailbox(mail, 120, false), true);
    (void)made;
    return mail;
}

std::int64_t threads_in(test::SyncTestEnvironment& env, const os::ObjectID& owner, const std::string& label) {
    return held(env, env.folder_shadow(owner, label)->folder).threads;
}

// The stored threads go from 50 to 120 over two plain refreshes. A resync empties the folder, and
// if it then read one page like a first synchronisation it would end at 50, so the user would lose
// 70 threads from view.
TEST_F(Refresh, AResyncReadsBackAtLeastAsManyThreadsAsTheFolderShowed) {
    auto owner = env.signed_in(many_threads_mailbox());
    list_labels();
    ASSERT_FALSE(refresh(inbox_of(owner))->error());
    ASSERT_EQ(threads_in(env, owner, "INBOX"), 50);  // a first synchronisation reads one page
    ASSERT_FALSE(refresh(inbox_of(owner))->error());
    ASSERT_EQ(threads_in(env, owner, "INBOX"), 120);

    auto resync = refresh(inbox_of(owner, false, true));
    ASSERT_FALSE(resync->error()) << resync->error()->text();
    EXPECT_EQ(threads_in(env, owner, "INBOX"), 120);
}

TEST_F(Refresh, AllMailRefreshedOnItsOwnPagesAndLoadsMoreLikeAnyFolder) {
    auto owner = env.signed_in(many_threads_mailbox());
    list_labels();
    auto all_mail = [&](bool load_more) {
        return CVTMultipleRefreshInfo::init(env.folder_shadow(owner, "ALL MAIL"), std::nullopt, nullptr, nullptr,
                                            load_more, false);
    };
    auto first = refresh(all_mail(false));
    ASSERT_FALSE(first->error()) << first->error()->text();
    // The inbox was never refreshed in this test, so these 50 threads can only come from the
    // listing of All Mail itself.
    EXPECT_EQ(threads_in(env, owner, "ALL MAIL"), 50);

    test::sync_peer().clear_requests();
    auto more = refresh(all_mail(true));
    ASSERT_FALSE(more->error()) << more->error()->text();
    std::vector<std::string> queries;
    for (const auto& r : test::sync_peer().requests()) {
        if (r.path == "/gmail/v1/users/me/threads") queries.push_back(r.param("q").value_or(""));
    }
    // Loading more takes a single listing, bounded by a date, and adds the next page: 50 and 50
    // make 100. The plain refresh after it brings the remaining 20.
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_TRUE(queries[0].starts_with("before:")) << queries[0];
    EXPECT_EQ(threads_in(env, owner, "ALL MAIL"), 100);

    auto again = refresh(all_mail(false));
    ASSERT_FALSE(again->error()) << again->error()->text();
    EXPECT_EQ(threads_in(env, owner, "ALL MAIL"), 120);
}

// The folders a stored message carries, by label id.
std::set<std::string> folders_of_message(test::SyncTestEnvironment& env, const os::ObjectID& owner,
                                         const std::string& message_id) {
    return env.write([&](os::Transaction& t) {
        std::set<std::string> labels;
        for (auto& m : t.fetch_existing<CVTAccount>(owner)->messages()) {
            // Walks all messages of the account. A message that is not stored gives an empty set,
            // which is why the caller first checks that INBOX is in it.
            if (m->gmailMessageId() != message_id) continue;
            for (auto& f : m->folders()) labels.insert(f->gmailLabelId().value_or(""));
        }
        return labels;
    });
}

// When one changed thread cannot be fetched, the refresh must report it and leave the stored copy
// alone, neither half updated nor removed from the folder. The next refresh has to notice the
// change again.
TEST_F(Refresh, AChangedThreadGmailFailsToGiveStaysAsItWasAndTheRefreshFails) {
    const std::string mail = "unfetched@vantor.test";
    static bool made = (test::make_mailbox(mail, 8, false), true);
    (void)made;
    auto owner = env.signed_in(mail);
    list_labels();
    ASSERT_FALSE(refresh(inbox_of(owner))->error());
    auto ids = test::sync_peer().message_ids(mail);  // oldest first, one thread each

    struct Case {
        const char* name;
        int status;
        int retry_after_seconds;
        std::string message;  // in the middle of the page, carrying no label but the inbox
    };
    // Each case takes a message of its own, because the star set in one case stays on the server.
    const Case cases[] = {{"a rate limit that outlives its retries", 429, 600, ids[2]},
                          {"a server error after the retries", 500, -1, ids[3]}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = folders_of_message(env, owner, c.message);
        ASSERT_TRUE(before.contains("INBOX"));
        test::sync_peer().modify_labels(mail, c.message, {"STARRED"}, {});
        testpeer::Fault refuse;
        // The thread's id is part of the prefix, so the listing and the other seven threads are
        // still served and only this one fails.
        refuse.path_prefix = "/gmail/v1/users/me/threads/" + env.peer_call(mail, "GET", "/messages/" + c.message).value("threadId", "");
        refuse.status = c.status;
        refuse.retry_after_seconds = c.retry_after_seconds;
        int fault = test::sync_peer().inject_fault(refuse);
        auto failed = refresh(inbox_of(owner));
        test::sync_peer().clear_fault(fault);
        ASSERT_TRUE(failed->error());
        EXPECT_EQ(failed->error()->code(), c.status) << failed->error()->text();
        EXPECT_EQ(folders_of_message(env, owner, c.message), before);
        // A thread that was listed but not fetched must not be taken for one that has left the
        // inbox.
        EXPECT_EQ(threads_in(env, owner, "INBOX"), 8);

        auto again = refresh(inbox_of(owner));
        ASSERT_FALSE(again->error()) << again->error()->text();
        // The star arrives now only if the failed refresh did not record the change as already
        // handled.
        EXPECT_TRUE(folders_of_message(env, owner, c.message).contains("STARRED"));
    }
}

TEST_F(Refresh, OtherRefreshesOfAFolderWaitForTheRunningOneAndRunOnceAfterIt) {
    list_labels();
    test::sync_peer().clear_requests();
    test::LogCapture log;
    // Seven operations are added in all: the held one, five that wait and one plain. Eight places
    // let every one of them start at once.
    OperationQueue queue("refresh test", 8);  // every request below arrives while the first one runs
    // Held for longer than in the other test, since five refreshes have to reach their waiting
    // state in the meantime.
    auto first = start_held_refresh(queue, 8s);

    auto mail_arrived = inbox_of(demo);
    mail_arrived.new_mail = true;
    std::vector<CVTBaseOperation::Ptr> waiting{refresh_op(mail_arrived), refresh_op(mail_arrived),
                                               refresh_op(inbox_of(demo, true)), refresh_op(inbox_of(demo, true)),
                                               refresh_op(inbox_of(demo, false, true))};
    for (const auto& op : waiting) queue.add_operation(op);
    // A plain refresh adds nothing to the one already running, so it is skipped at once, while new
    // mail, load more and resync wait for their turn.
    auto plain = refresh_op(inbox_of(demo));
    queue.add_operation(plain);
    wait_for({plain});
    ASSERT_TRUE(main_queue::spin_until([&] { return log.count_starting_with("refresh_waits INBOX " + demo_mail) == 5; }, 8s));
    auto skipped = results_of(*plain);
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_TRUE(skipped[0]->skipped);
    EXPECT_FALSE(first->is_finished());

    wait_for(waiting);
    for (const auto& op : waiting) {
        EXPECT_FALSE(op->error()) << op->error()->text();
        auto results = results_of(*op);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_FALSE(results[0]->skipped);
    }
    // One run each: the first refresh, both mail refreshes together, both load-mores together, the resync (a
    // counter read for each but load more, which alone lists before a date); the others began only once the
    // first had listed.
    std::vector<std::string> order;
    // Relies on the server recording requests in the order they came, which turns the list into a
    // timeline of the runs.
    for (const auto& r : test::sync_peer().requests()) {
        if (r.path == "/gmail/v1/users/me/labels/INBOX") order.push_back("counters");
        if (r.path != "/gmail/v1/users/me/threads") continue;
        order.push_back(r.param("q").value_or("").starts_with("before:") ? "list older" : "list");
    }
    EXPECT_EQ(std::count(order.begin(), order.end(), "counters"), 3) << testing::PrintToString(order);
    EXPECT_EQ(std::count(order.begin(), order.end(), "list older"), 1) << testing::PrintToString(order);
    ASSERT_GE(order.size(), 2u);
    // Had a waiting refresh begun while the first was held, its own entry would stand between the
    // first one's counter read and its listing.
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 2), (std::vector<std::string>{"counters", "list"}));
    queue.wait_until_all_finished();
}

TEST_F(Refresh, ARefreshCancelledOnItsWayToThePlanLeavesTheFolderFree) {
    list_labels();
    // Cancelled right after it asked for its folder, before the answer came.
    struct CancelledOnItsWay : CVTRefreshSingleFolderShadowOperation {
        void execute() override {
            // The base class sends the question to the table, and the cancel follows on the same
            // thread before any answer can come.
            CVTRefreshSingleFolderShadowOperation::execute();
            cancel();
        }
    };
    // The table answers only once the cancel has come.
    struct Gate {
        std::promise<void> open;
        bool opened = false;
        void release() {
            // A promise may be set only once and throws on a second try. The flag lets the
            // explicit call and the destructor both release.
            if (!std::exchange(opened, true)) open.set_value();
        }
        // Opens the gate even when a failed ASSERT ends the test early; otherwise the table would
        // wait for ever.
        ~Gate() { release(); }
    } gate;
    // Has to be handed to the table before the operation is queued, so that the operation's
    // question comes behind it. The shared future makes the lambda copyable.
    refreshing_folders().perform([held = gate.open.get_future().share()](CVTRefreshingFolders::Dictionary*) { held.wait(); });
    auto cancelled = make_op<CancelledOnItsWay>();
    auto shadow = env.folder_shadow(demo, "INBOX");
    cancelled->refresh_info = std::make_shared<CVTRefreshInfo>(shadow, false, false, nullptr);
    OperationQueue queue("cancel test", 1);
    queue.add_operation(cancelled);
    // The cancelled operation must finish while the gate is still closed, without waiting for the
    // table's answer.
    wait_for({cancelled});
    gate.release();

    // The table's answer now reaches an operation that has ended. If the folder stayed marked as
    // refreshing, this plain refresh would come back skipped.
    auto after = refresh(inbox_of(demo));
    ASSERT_FALSE(after->error()) << after->error()->text();
    auto results = results_of(*after);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0]->skipped);
    queue.wait_until_all_finished();
}

TEST_F(Refresh, ASearchStoresItsThreadsWithTheSearchIndex) {
    list_labels();
    auto search = std::make_shared<CVTSearchInfo>();
    search->search_string = "Release notes";
    search->search_index = 7;
    search->list_thread = true;
    search->max_result = 50;
    // The request itself names no folder, so the one given here is used.
    search->folder = env.folder_shadow(demo, "INBOX");
    auto op = refresh(CVTMultipleRefreshInfo::init(nullptr, std::nullopt, nullptr, search, false, false));
    ASSERT_FALSE(op->error()) << op->error()->text();
    auto results = results_of(*op);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0]->messages);
    EXPECT_FALSE(results[0]->messages->empty());
    auto indexed = env.write([&](os::Transaction& t) {
        // Counts over the whole store, so the index must have been saved on the thread records and
        // not only returned with the result.
        return t.count(os::fetch_of<CVTThread>().where(os::key("search_index") == os::Value(std::int64_t{7})));
    });
    EXPECT_GT(indexed, 0);
}

TEST_F(Refresh, TheCycleLogsWhatEachRefreshStored) {
    list_labels();
    test::LogCapture log;
    // The cycle of the test's services: its end-of-refresh notice may reach the main queue after the test.
    auto& cycle = CVTAppCycleManager::shared();
    std::atomic<bool> done{false};
    std::optional<CVTError> failure;
    cycle.run_refresh(CVTMultipleRefreshInfo::inbox_request(), [&](std::optional<CVTError> error) {
        failure = error;
        // Set after the failure is stored, so once the waiting test sees done it can read the
        // failure too.
        done = true;
    });
    ASSERT_TRUE(main_queue::spin_until([&] { return done.load(); }, 30s));
    ASSERT_FALSE(failure) << failure->text();
    // The inbox starts empty in this test, so what was added equals the total: with 12 threads the
    // line would say "threads +12 (12)".
    auto held_now = held(env, env.folder_shadow(demo, "INBOX")->folder);
    auto line = "refresh_stored INBOX " + demo_mail + " threads +" + std::to_string(held_now.threads) + " (" +
                std::to_string(held_now.threads) + ") messages +" + std::to_string(held_now.messages) + " (" +
                std::to_string(held_now.messages) + ")";
    EXPECT_TRUE(log.contains(line)) << line;
    // The cycle is shared and outlives the test, so its queue is drained before the locals that
    // the callback refers to go away.
    cycle.refresh_folder_queue.wait_until_all_finished();
}

// The date step against thread-sort rows of the store.
struct DateCase {
    const char* name;
    std::int64_t gmail_total;
    std::vector<int> row_days;  // days after the epoch of the folder's thread-sort rows
    // What the folder holds before the step; the next pair is what it must hold afterwards. An
    // empty optional means no date.
    std::optional<int> old_max, old_min;
    std::optional<int> max, min;
};

os::Date day(int n) { return os::Date(std::chrono::hours(24 * n)); }
// An absent day stays an absent date; a present one goes to the overload above.
std::optional<os::Date> day(std::optional<int> n) { return n ? std::optional(day(*n)) : std::nullopt; }

// With rows on days 3, 9 and 6 the old dates 1 and 2 give way to 9 and 3. A Gmail total of 0
// outweighs any rows and clears both dates. Without rows the newest date is dropped but the
// oldest, day 2, is kept.
TEST_F(Refresh, TheDateStepFollowsTheFoldersRowsAndGmailsTotal) {
    const DateCase cases[] = {
        {"rows give newest and oldest", 5, {3, 9, 6}, 1, 2, 9, 3},
        {"empty on Gmail clears both", 0, {3, 9}, 4, 2, std::nullopt, std::nullopt},
        {"no rows: newest absent, oldest kept", 5, {}, 4, 2, std::nullopt, 2},
        {"unchanged dates stay", 5, {2, 4}, 4, 2, 4, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No case may see the rows of another: the third expects no newest date although the cases
        // before it stored rows.
        auto folder = env.folder(demo, folder_type::inbox, "INBOX");
        env.write([&](os::Transaction& t) {
            auto f = t.fetch_existing<CVTFolder>(folder);
            f->set_gmailMessagesTotal(c.gmail_total);
            f->set_max_message_date(day(c.old_max));
            f->set_min_message_date(day(c.old_min));
            for (int d : c.row_days) {
                auto row = t.create<CVTThreadSort>();
                row->set_folder(f);
                row->set_internal_date(day(d));
            }
            return 0;
        });
        // Made after the write, so the shadow starts with the old dates and the checks can tell
        // that the step changed it.
        auto shadow = std::make_shared<CVTFolderShadow>(*env.main_record<CVTFolder>(folder));
        auto op = make_op<CVTListMaxMinMessageDateFolderDataOperation>();
        op->folder_shadow = shadow;
        env.run({op});
        ASSERT_FALSE(op->error()) << op->error()->text();
        EXPECT_EQ(op->typed_result(), CVTMessageDateRange(day(c.max), day(c.min)));
        EXPECT_EQ(shadow->max_message_date, day(c.max));
        EXPECT_EQ(shadow->min_message_date, day(c.min));
        // The dates must agree in three places: the operation's result, the shadow it was given
        // and the stored folder, read here in a new transaction.
        auto stored = env.write([&](os::Transaction& t) {
            auto f = t.fetch_existing<CVTFolder>(folder);
            return CVTMessageDateRange(f->max_message_date(), f->min_message_date());
        });
        EXPECT_EQ(stored, CVTMessageDateRange(day(c.max), day(c.min)));
    }
    auto missing = make_op<CVTListMaxMinMessageDateFolderDataOperation>();
    env.run({missing});
    ASSERT_TRUE(missing->error());
    EXPECT_EQ(*missing->error(), CVTError(data_error::missing_folder));
}

}  // namespace
