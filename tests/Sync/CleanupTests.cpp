/*
 * Runs label clean-ups end to end against a test peer and a local store, then checks both sides:
 * the requests the peer logged, the messages it still holds and the rows left in the store. Most
 * tests call mailbox() first, because it fills both sides and sets the account, folder and label
 * that the other helpers read. The clean-up is then started as a bare operation, through the
 * folder cleaner or through the archive action. The peer and the cycle manager are shared between
 * tests, so request checks go by account address and changed cycle settings are put back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "Sync/Cycle/CVTAppCycleManager.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Shadows/CVTActionShadow.h"
#include "Actions/Cleanup/CVTCleanLabelFromMessagesActionOperation.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Threads/CVTThreadUtility.h"
#include "Sync/Cleanup/CVTCleanLabelFromMessagesOperation.h"
#include "Sync/Cleanup/CVTFolderCleaner.h"
#include "SyncTestEnvironment.h"

using namespace vantor;

namespace {

// An account of its own at the peer with `count` messages under a new label, signed in from a store that
// has the label's folder and holds the first `stored` of those messages.
class Cleanup : public ::testing::Test {
protected:
    // The serial gives each call a fresh address, so messages of an earlier test at the shared
    // peer don't enter the counts. A test may call this twice; mail, label, account, folder and
    // inbox then point at the newer account.
    void mailbox(std::size_t count, std::size_t stored = 3) {
        static std::atomic<int> serial{0};
        mail = "clean" + std::to_string(serial++) + "@vantor.test";
        auto& peer = test::sync_peer();
        peer.add_account(mail);
        label = peer.create_label(mail, "Old stuff");
        for (std::size_t i = 0; i < count; ++i) {
            testpeer::NewMessage message;
            message.rfc822 = "From: a@vantor.test\r\nTo: " + mail + "\r\nSubject: note " + std::to_string(i) +
                             "\r\nMessage-ID: <n" + std::to_string(i) + "@vantor.test>\r\n\r\nbody\r\n";
            // Each message is in the Inbox as well, so taking the label away still leaves it
            // somewhere.
            message.label_ids = {"INBOX", label};
            ids.push_back(peer.add_message(mail, message).id);
        }
        account = env.signed_in(mail);
        folder = env.folder(account, folder_type::generic, label);
        inbox = env.folder(account, folder_type::inbox, "INBOX");
        env.write([&](os::Transaction& t) {
            auto owner = t.fetch_existing<CVTAccount>(account);
            // Bounded by both numbers: with a count of 5 and the default of 3 stored, two messages
            // are known to the peer alone; with stored at 0 the store holds none.
            for (std::size_t i = 0; i < stored && i < ids.size(); ++i) {
                // The first row is a local draft and the rest are plain messages, so one mailbox
                // covers both ways a clean-up treats stored copies.
                std::shared_ptr<CVTMessage> m = i == 0 ? t.create<CVTLocalMessage>() : t.create<CVTMessage>();
                if (auto draft = local_draft_of(m)) {
                    draft->set_local_draft(1);
                    draft->set_draft_is_online(1);
                }
                m->set_account(owner);
                m->set_gmailMessageId(ids[i]);
                // A thread id of its own for each row keeps the messages from sharing a
                // conversation.
                m->set_gmailThreadId("t" + std::to_string(i));
                m->set_date(std::chrono::system_clock::now());
                m->add_to_folders(t.fetch_existing<CVTFolder>(folder));
                // The draft lives in the label alone; the others are in the Inbox too.
                if (i != 0) m->add_to_folders(t.fetch_existing<CVTFolder>(inbox));
                CVTThreadUtility::attach_message_to_thread(owner, m, t);
            }
        });
        // Drops whatever the set-up sent, so the request checks see the clean-up alone.
        test::sync_peer().clear_requests();
    }
    // Runs one clean-up and waits up to 60 seconds. The operation is returned so that the caller
    // can read its error; no outcome is asserted here.
    std::shared_ptr<CVTCleanLabelFromMessagesOperation> clean(const os::ObjectID& target, bool delete_messages,
                                                               int max_passes = default_max_clean_passes) {
        auto op = make_op<CVTCleanLabelFromMessagesOperation>();
        op->folder = target;
        op->delete_ = delete_messages;
        op->max_passes = max_passes;
        env.run({op}, std::chrono::seconds(60));
        return op;
    }
    // The path must match in full, so asking for "/messages" leaves out "/messages/batchDelete".
    // The account filter drops requests of other accounts at the same peer.
    std::vector<testpeer::LoggedRequest> requests(const std::string& method, const std::string& path) {
        std::vector<testpeer::LoggedRequest> found;
        for (const auto& r : test::sync_peer().requests()) {
            if (r.account == mail && r.method == method && r.path == "/gmail/v1/users/me" + path) found.push_back(r);
        }
        return found;
    }
    // How many ids each bulk call of the path carried.
    std::vector<std::size_t> bulk_sizes(const std::string& path) {
        std::vector<std::size_t> sizes;
        // An object without "ids" counts as 0, since operator[] on the parsed value adds a null
        // there and a null has size 0.
        for (const auto& r : requests("POST", path)) sizes.push_back(nlohmann::json::parse(r.body)["ids"].size());
        return sizes;
    }
    // Asks the peer's own state rather than the request log, so it shows what a bulk call achieved
    // and not just that it was sent.
    std::size_t peer_labelled() {
        std::size_t n = 0;
        for (const auto& id : test::sync_peer().message_ids(mail)) {
            for (const auto& l : test::sync_peer().message_labels(mail, id)) n += l == label;
        }
        return n;
    }
    // The fields of a row that a clean-up can change, plus its id. The defaulted comparison lets a
    // test compare whole vectors of rows.
    struct Stored {
        std::string id;
        bool in_folder = false;
        // Stays 0 for a row that is no local draft, so 0 alone doesn't tell a draft from a plain
        // message.
        std::int16_t local_deleted = 0;
        bool operator==(const Stored&) const = default;
    };
    // Copies the account's rows into plain values inside the transaction, so the result can be
    // used after it. Rows come back sorted by id, and an expected list has to be sorted the same
    // way.
    std::vector<Stored> stored() {
        return env.write([&](os::Transaction& t) {
            std::vector<Stored> rows;
            auto all = t.fetch_all<CVTMessage>(os::fetch_of<CVTMessage>().where(
                os::key("account") == t.fetch_existing<CVTAccount>(account)->object_id()));
            for (const auto& m : all) {
                Stored row{m->gmailMessageId().value_or(""), false, 0};
                // True as soon as one of the row's folders is the label's; the Inbox doesn't
                // count.
                for (const auto& f : m->folders()) row.in_folder |= f->object_id() == folder;
                if (auto draft = local_draft_of(m)) row.local_deleted = draft->local_deleted_draft();
                rows.push_back(row);
            }
            std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.id < b.id; });
            return rows;
        });
    }

    test::SyncTestEnvironment env;
    std::string mail, label;
    std::vector<std::string> ids;
    // Object ids rather than records: each transaction fetches its own instance from them.
    os::ObjectID account, folder, inbox;
};

// With 200 ids to a listing, 450 messages take passes of 200, 200 and 50. The listing after those
// comes back empty, and that is what ends the clean-up without an error.
TEST_F(Cleanup, FourHundredFiftyMessagesGoInPassesOf200And200And50ThenAnEmptyPass) {
    mailbox(450);
    auto op = clean(folder, true);
    // The text after << is evaluated when the assertion fails, so an absent error isn't
    // dereferenced on success.
    ASSERT_FALSE(op->error()) << op->error()->text();

    auto lists = requests("GET", "/messages");
    // Three listings with messages and the empty one that stops the loop.
    ASSERT_EQ(lists.size(), 4u);
    for (const auto& list : lists) {
        EXPECT_EQ(list.param("maxResults"), "200");
        EXPECT_EQ(list.param("labelIds"), label);
    }
    EXPECT_EQ(bulk_sizes("/messages/batchDelete"), (std::vector<std::size_t>{200, 200, 50}));
    EXPECT_TRUE(requests("POST", "/messages/batchModify").empty());
    EXPECT_EQ(peer_labelled(), 0u);
    EXPECT_TRUE(stored().empty());  // the stored copies, the local draft too, are deleted
}

// Label removal goes through batchModify and must not touch batchDelete. The peer keeps all 5
// messages, and the 3 stored rows remain too, merely out of the folder.
TEST_F(Cleanup, RemovingTheLabelKeepsTheMessagesAndMarksTheLocalDraftDeleted) {
    mailbox(5);
    auto op = clean(folder, false);
    ASSERT_FALSE(op->error()) << op->error()->text();

    EXPECT_EQ(bulk_sizes("/messages/batchModify"), (std::vector<std::size_t>{5}));
    EXPECT_TRUE(requests("POST", "/messages/batchDelete").empty());
    EXPECT_EQ(peer_labelled(), 0u);
    EXPECT_EQ(test::sync_peer().message_ids(mail).size(), 5u);
    // Nothing is deleted in this mode: all three leave the folder, and the draft, left without folders, is
    // marked locally deleted.
    std::vector<Stored> expected{{ids[0], false, 1}, {ids[1], false, 0}, {ids[2], false, 0}};
    // Ids come from the peer, so their creation order need not be their sorted order.
    std::sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.id < b.id; });
    EXPECT_EQ(stored(), expected);
}

// The first pass deletes 200 of the 450 and the second listing is refused. The clean-up must then
// report the error and send no further bulk call, which leaves 250 at the peer.
TEST_F(Cleanup, AFailingSecondPassFailsTheCleanUpAndStopsIt) {
    mailbox(450, 0);
    auto& peer = test::sync_peer();
    // The first listing passes (a fault without status, used up by one match); every later one is refused.
    testpeer::Fault first_list;
    first_list.path_prefix = "/gmail/v1/users/me/messages";
    // The prefix also covers "/messages/batchDelete", so the method is what limits the fault to
    // listings and lets the first pass's POST through.
    first_list.method = "GET";
    first_list.times = 1;
    peer.inject_fault(first_list);
    testpeer::Fault broken = first_list;
    broken.times = -1;
    broken.status = 400;
    peer.inject_fault(broken);
    auto op = make_op<CVTCleanLabelFromMessagesOperation>();
    op->folder = folder;
    op->delete_ = true;
    // A queue of the test's own; waiting for it to finish comes before the error is read.
    OperationQueue queue("cleanup test", 1);
    queue.add_operation(op);
    queue.wait_until_all_finished();

    ASSERT_TRUE(op->error());
    EXPECT_EQ(bulk_sizes("/messages/batchDelete"), (std::vector<std::size_t>{200}));
    EXPECT_EQ(peer_labelled(), 250u);
}

// Two passes of 200 reach the limit with 50 messages still labelled. Running out of passes has to
// be an error, or a half-emptied label would look finished.
TEST_F(Cleanup, APassLimitStopsAServerThatKeepsListing) {
    mailbox(450, 0);
    auto op = clean(folder, true, 2);
    ASSERT_TRUE(op->error());
    EXPECT_TRUE(op->error()->is(operation_error::invalid_input)) << op->error()->text();
    EXPECT_EQ(bulk_sizes("/messages/batchDelete"), (std::vector<std::size_t>{200, 200}));
    EXPECT_EQ(peer_labelled(), 50u);
}

// The refusal must come before the first request, in delete mode too, so neither a listing nor a
// bulk call is logged and both the peer and the store keep their 3 messages.
TEST_F(Cleanup, AllMailIsRefusedBeforeAnythingIsSent) {
    mailbox(3);
    auto all_mail = env.folder(account, folder_type::all_mail, "ALL MAIL");
    auto op = clean(all_mail, true);
    ASSERT_TRUE(op->error());
    EXPECT_TRUE(op->error()->is(operation_error::invalid_parameter)) << op->error()->text();
    EXPECT_TRUE(requests("GET", "/messages").empty());
    EXPECT_TRUE(requests("POST", "/messages/batchDelete").empty());
    EXPECT_EQ(test::sync_peer().message_ids(mail).size(), 3u);
    EXPECT_EQ(stored().size(), 3u);

    // The folder cleaner goes through the same refusal, and still ends.
    std::optional<std::optional<CVTError>> ended;
    auto cleaner = std::make_shared<CVTFolderCleaner>();
    cleaner->job_ended = [&](std::optional<CVTError> error) { ended = error; };
    cleaner->clean_folder(env.write([&](os::Transaction& t) {
        return std::make_shared<CVTFolderShadow>(*t.fetch_existing<CVTFolder>(all_mail));
    }));
    ASSERT_TRUE(main_queue::spin_until([&] { return ended.has_value(); }, std::chrono::seconds(10)));
    // *ended is the inner optional, so this asks for an error and not just for the end of the job.
    ASSERT_TRUE(*ended);
    EXPECT_EQ(test::sync_peer().message_ids(mail).size(), 3u);
}

// Covers the cleaner from a folder shadow to an empty label at the peer and in the store, then the
// lifetime of the job object itself.
TEST_F(Cleanup, TheCleanerEmptiesTheFolder) {
    mailbox(30);
    // Two levels: the outer optional is empty until job_ended is called, and the inner one holds
    // the error, empty on success. A single optional couldn't tell "still running" from "ended
    // well".
    std::optional<std::optional<CVTError>> ended;
    auto cleaner = std::make_shared<CVTFolderCleaner>();
    cleaner->job_ended = [&](std::optional<CVTError> error) { ended = error; };
    cleaner->clean_folder(env.folder_shadow(account, label));
    ASSERT_TRUE(main_queue::spin_until([&] { return ended.has_value(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(*ended);
    EXPECT_EQ(test::sync_peer().message_ids(mail).size(), 0u);
    EXPECT_TRUE(stored().empty());

    // A job keeps itself alive while it runs, and no longer once it has ended.
    mailbox(3);
    auto job = std::make_shared<CVTSpecialOperation>();
    // Watches the job without owning it, so the test can see when it is destroyed.
    std::weak_ptr<CVTSpecialOperation> watched = job;
    // Still holds the first run's result; without the reset the wait below would take that for the
    // end of this job.
    ended.reset();
    job->start(env.folder_shadow(account, label), true, [&](std::optional<CVTError> error) { ended = error; });
    // Gives up the test's own reference while the job runs. If it were kept, the weak pointer
    // could not expire and the wait would time out.
    job.reset();
    ASSERT_TRUE(main_queue::spin_until([&] { return ended.has_value() && watched.expired(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(*ended);
    EXPECT_EQ(test::sync_peer().message_ids(mail).size(), 0u);
}

// archive_all on the label: the run step's error is what the pipeline records, so a clean-up cut short by a
// failing pass must not finish clean; an action without a folder fails at the unroll.
TEST_F(Cleanup, TheArchiveAllActionFailsUnlessEveryPassSucceeded) {
    mailbox(450, 0);
    // Each call makes a new action and a new operation, so a later run shares nothing with an
    // earlier one but the mailbox. Without a folder, folder_remove_shadow is left as the shadow
    // was built.
    auto run_action = [&](bool with_folder, int max_passes) {
        auto shadow = env.write([&](os::Transaction& t) {
            auto action = t.create<CVTAction>();
            action->set_action_account(t.fetch_existing<CVTAccount>(account));
            return std::make_shared<CVTActionShadow>(*action);
        });
        if (with_folder) shadow->folder_remove_shadow = {env.folder_shadow(account, label)};
        auto op = make_op<CVTCleanLabelFromMessagesActionOperation>();
        op->action_shadow = shadow;
        op->max_passes = max_passes;
        env.run({op}, std::chrono::seconds(60));
        return op->error();
    };

    auto no_folder = run_action(false, default_max_clean_passes);
    ASSERT_TRUE(no_folder);
    EXPECT_TRUE(no_folder->is(data_error::missing_folder)) << no_folder->text();

    // A limit of one pass takes the label off 200 of the 450 messages and then has to fail.
    auto cut_short = run_action(true, 1);
    ASSERT_TRUE(cut_short);
    EXPECT_EQ(peer_labelled(), 250u);

    // Starts from what the peer still lists, the remaining 250, and not from a position saved by
    // the cut-short run.
    auto finished = run_action(true, default_max_clean_passes);
    EXPECT_FALSE(finished) << finished->text();
    EXPECT_EQ(peer_labelled(), 0u);
    EXPECT_EQ(test::sync_peer().message_ids(mail).size(), 450u);  // archived, not deleted
    // The cut-short run took 200; the second run took the other 250 in passes of 200 and 50.
    EXPECT_EQ(bulk_sizes("/messages/batchModify"), (std::vector<std::size_t>{200, 200, 50}));
}

// "Empty" on the unified Trash cleans the Trash of every enabled account, one account after the other; with
// the refresh cycle off nothing is refreshed afterwards.
TEST_F(Cleanup, EmptyingTheUnifiedTrashCleansEveryAccountInTurn) {
    // Two accounts with three messages each in the Trash; the cleaner gets the unified folder
    // alone and has to find both accounts from it.
    auto& peer = test::sync_peer();
    std::vector<std::string> mails;
    for (int n = 0; n < 2; ++n) {
        static std::atomic<int> serial{0};
        auto trash_mail = "trash" + std::to_string(serial++) + "@vantor.test";
        peer.add_account(trash_mail);
        for (int i = 0; i < 3; ++i) {
            testpeer::NewMessage message;
            message.rfc822 = "From: a@vantor.test\r\nTo: " + trash_mail + "\r\nSubject: gone " + std::to_string(i) +
                             "\r\nMessage-ID: <g" + std::to_string(i) + "@vantor.test>\r\n\r\nbody\r\n";
            message.label_ids = {"TRASH"};
            peer.add_message(trash_mail, message);
        }
        env.folder(env.signed_in(trash_mail, account_state::enabled, static_cast<std::int16_t>(n)), folder_type::trash,
                   "TRASH");
        // Keeps the order in which the accounts were made, which is the order the clean-ups are
        // expected in.
        mails.push_back(trash_mail);
    }
    auto unified = env.unified();
    peer.clear_requests();
    // A precondition: the flag sits on the shared manager, and with it on, the check for no
    // refresh would test something else.
    ASSERT_FALSE(CVTAppCycleManager::shared().cycle_active.load());

    std::optional<std::optional<CVTError>> ended;
    auto cleaner = std::make_shared<CVTFolderCleaner>();
    cleaner->job_ended = [&](std::optional<CVTError> error) { ended = error; };
    cleaner->clean_folder(env.folder_shadow(unified, "TRASH"));
    ASSERT_TRUE(main_queue::spin_until([&] { return ended.has_value(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(*ended) << (*ended)->text();

    std::vector<std::string> deleting;  // the account of every batchDelete, in order
    bool refreshed = false;
    for (const auto& r : peer.requests()) {
        if (r.path == "/gmail/v1/users/me/messages/batchDelete") deleting.push_back(r.account);
        // A request for the thread list stands for a refresh here, whichever account sends it.
        refreshed |= r.path == "/gmail/v1/users/me/threads";
    }
    // One comparison checks three things: both accounts were cleaned, each with a single bulk
    // call, and in order.
    EXPECT_EQ(deleting, mails);
    EXPECT_FALSE(refreshed);
    for (const auto& m : mails) EXPECT_TRUE(peer.message_ids(m).empty()) << m;
}

// With the refresh cycle on, the emptied folder is refreshed afterwards whether the clean-up succeeded or not.
TEST_F(Cleanup, WithTheCycleOnTheFolderIsRefreshedAfterEveryCleanUp) {
    mailbox(2, 0);
    auto all_mail = env.folder(account, folder_type::all_mail, "ALL MAIL");
    auto& cycle = CVTAppCycleManager::shared();
    // Kept for the end of the test, because the replacement refers to the local vector and must
    // not stay in the shared manager after it.
    auto saved = cycle.make_refresh_operation;
    std::vector<CVTMultipleRefreshInfo> refreshes;  // written on the main queue, read there too
    // Stands in for the real refresh: it notes the request and returns an operation that finishes
    // at once without an error, so the test sees what was asked for without any refresh traffic.
    cycle.make_refresh_operation = [&](const CVTMultipleRefreshInfo& request) {
        refreshes.push_back(request);
        auto op = make_op<CVTAppCycleManager::RefreshOperation>();
        // Uses the pointer passed in instead of capturing op, since an operation whose own block
        // owned it would keep itself alive.
        op->execute_block = [](const CVTBaseOperation::Ptr& self) { self->finish(std::nullopt, std::nullopt); };
        return op;
    };
    cycle.cycle_active = true;

    // The label is cleaned without an error; All Mail is refused. The refresh is expected after
    // both.
    struct Case {
        std::string label;
        bool fails;
    } cases[] = {{label, false}, {"ALL MAIL", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Emptied for each case, so the count of one below belongs to this clean-up.
        refreshes.clear();
        auto shadow = c.fails ? env.write([&](os::Transaction& t) {
            return std::make_shared<CVTFolderShadow>(*t.fetch_existing<CVTFolder>(all_mail));
        })
                              : env.folder_shadow(account, label);
        std::optional<std::optional<CVTError>> ended;
        auto cleaner = std::make_shared<CVTFolderCleaner>();
        cleaner->job_ended = [&](std::optional<CVTError> error) { ended = error; };
        cleaner->clean_folder(shadow);
        // Waits for both the end and the refresh, so the test doesn't depend on which comes first.
        ASSERT_TRUE(main_queue::spin_until([&] { return ended.has_value() && !refreshes.empty(); },
                                           std::chrono::seconds(30)));
        // The arrow reaches the inner optional, so this compares "has an error" with the expected
        // outcome, not "has ended".
        EXPECT_EQ(ended->has_value(), c.fails);
        ASSERT_EQ(refreshes.size(), 1u);
        ASSERT_TRUE(refreshes[0].folder);
        // The refresh must name the cleaned folder itself, with no folder type and as a plain
        // refresh: neither loading more nor resyncing.
        EXPECT_EQ(refreshes[0].folder->folder, shadow->folder);
        EXPECT_FALSE(refreshes[0].folder_type);
        EXPECT_FALSE(refreshes[0].load_more || refreshes[0].resync);
    }
    // Turned off again because other tests rely on the shared cycle being off.
    cycle.cycle_active = false;
    cycle.make_refresh_operation = saved;
    EXPECT_EQ(peer_labelled(), 0u);
}

}  // namespace
