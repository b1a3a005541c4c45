/*
 * Checks how messages are gathered into threads and how a thread keeps a list row for each of its
 * folders and for All Mail, with the newest and oldest message, a date and a hidden flag. A test
 * fills a Mailbox inside a write, makes messages and attaches them, which creates or finds the
 * thread and brings its folder links and rows up to date. It then changes messages, folders or
 * pending actions, calls the matching refresh, sort or apply step, and reads the rows back.
 * Records are used within the write that made or fetched them; tests that go on in another write
 * carry object ids across.
 */
#include <gtest/gtest.h>

#include <thread>

#include "LogCapture.h"
#include "Store/Enumerations/RecordEnumerations.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Model/CVTThreadSort.h"
#include "Store/Threads/CVTSortThreadUtility.h"
#include "Store/Threads/CVTThreadUtility.h"
#include "Store/Threads/MessageRules.h"
#include "StoreTestEnvironment.h"

namespace vantor::test {
namespace {

using os::Transaction;
using Clock = std::chrono::system_clock;

// Dates are offsets in seconds from one fixed moment, so comparisons are exact and don't depend on
// when the test runs: at(10) is ten seconds after at(0).
os::Date at(int seconds) { return Clock::from_time_t(1700000000 + seconds); }

// One account with the folders the ordering uses, inside one transaction.
struct Mailbox {
    // Held by reference, so a Mailbox must not outlive the write whose transaction it was given.
    Transaction& t;
    std::shared_ptr<CVTAccount> account;
    std::map<folder_type, std::shared_ptr<CVTFolder>> folders;

    explicit Mailbox(Transaction& transaction, bool with_all_mail = true) : t(transaction) {
        account = t.create<CVTAccount>();
        account->set_accountType(raw_value(account_type::gmail));
        for (auto type : {folder_type::inbox, folder_type::unread, folder_type::starred, folder_type::trash,
                          folder_type::draft, folder_type::spam, folder_type::all_mail}) {
            if (type == folder_type::all_mail && !with_all_mail) continue;
            auto f = t.create<CVTFolder>();
            f->set_account(account);
            f->set_folderType(raw_value(type));
            // The name is the type's number as text, so a trace that prints a folder's name tells
            // which type it was.
            f->set_name(std::to_string(raw_value(type)));
            folders[type] = f;
        }
    }

    // Makes a message or, with M given, a draft, that belongs to no thread yet; attach does that.
    // Both dates get the same value, and without a date both stay unset.
    template <class M = CVTMessage>
    std::shared_ptr<M> message(std::optional<std::string> thread_id, std::optional<os::Date> date,
                               std::vector<folder_type> in) {
        auto m = t.create<M>();
        m->set_gmailThreadId(thread_id);
        m->set_date(date);
        m->set_internal_date(date);
        m->set_account(account);
        // at() throws for a folder type this box was not given, so a wrong setup stops the test
        // here.
        for (auto type : in) m->add_to_folders(folders.at(type));
        return m;
    }
    // Drops the flag that tells whether the thread is new; the test that needs it calls the
    // utility itself.
    std::shared_ptr<CVTThread> attach(const std::shared_ptr<CVTMessage>& m) {
        return CVTThreadUtility::attach_message_to_thread(account, m, t).first;
    }
    std::shared_ptr<CVTThreadSort> row(const std::shared_ptr<CVTThread>& thread, folder_type type) {
        return CVTThreadUtility::thread_sort_for_folder(thread, folders.at(type));
    }
    // The result is a set, so two rows for the same folder type would show up as one.
    std::set<int> row_types(const CVTThread& thread) {
        std::set<int> out;
        for (auto& r : thread.sort_threads()) out.insert(r->folder()->folderType());
        return out;
    }
};

TEST(ThreadUtility, AttachingFindsOrMakesThreadsAndOnlyRaisesDates) {
    StoreTestEnvironment env;
    env.write([](Transaction& t) {
        Mailbox box(t);
        // Without a thread id there is nothing to match on, so two such messages get a thread each
        // even though date and folder are the same.
        auto local_a = box.attach(box.message(std::nullopt, at(0), {folder_type::inbox}));
        auto local_b = box.attach(box.message(std::nullopt, at(0), {folder_type::inbox}));
        EXPECT_NE(local_a, local_b);
        EXPECT_TRUE(local_a->gmailThreadId()->starts_with("LOCAL_GMAIL_THREAD_ID_"));
        // The prefix has 22 characters, and 36 more follow that tell one local thread from
        // another.
        EXPECT_EQ(local_a->gmailThreadId()->size(), 58u);

        // Calls the utility directly to see the flag: the first message with the id "t" creates
        // the thread, and the next ones find it.
        auto [thread, created] = CVTThreadUtility::attach_message_to_thread(box.account, box.message("t", at(10), {folder_type::inbox}), t);
        EXPECT_TRUE(created);
        EXPECT_EQ(box.attach(box.message("t", at(5), {folder_type::inbox})), thread);
        EXPECT_EQ(thread->date(), at(10)) << "an older message leaves the date";
        auto draft = box.message<CVTLocalMessage>("t", at(20), {folder_type::draft});
        // Must be set before attaching, since attaching is what looks at it: the thread is marked
        // as having a local draft, and its date stays at 10 although the draft is from 20.
        draft->set_local_draft(1);
        box.attach(draft);
        EXPECT_EQ(thread->date(), at(10)) << "a later draft leaves it too";
        box.attach(box.message("t", at(30), {folder_type::inbox}));
        EXPECT_EQ(thread->date(), at(30));
        EXPECT_EQ(thread->has_local_draft(), 1);

        auto undated = box.attach(box.message("u", std::nullopt, {folder_type::inbox}));
        box.attach(box.message("u", at(40), {folder_type::inbox}));
        EXPECT_FALSE(undated->date()) << "a thread without a date never gets one";
    });
}

// A refresh stores many messages in one transaction: a thread made by one of them is found by the next of
// the same thread, and what lands is one thread per thread id with every folder's link and list row.
TEST(ThreadUtility, MessagesOfNewThreadsInOneTransactionLandInOneThreadEach) {
    StoreTestEnvironment env;
    env.write([](Transaction& t) {
        Mailbox box(t);
        for (int round = 0; round < 3; ++round) {
            for (const char* id : {"x", "y"}) {
                // Rounds 0 and 2 go to the inbox and round 1 to starred. Thread x gets the dates
                // 0, 10 and 20, thread y gets 1, 11 and 21, so the inbox rows must end at 20 and
                // 21.
                auto type = round == 1 ? folder_type::starred : folder_type::inbox;
                box.attach(box.message(id, at(round * 10 + (id[0] == 'y' ? 1 : 0)), {type}));
            }
        }
    });
    // Reads through the main context once the write is done, so this checks what was stored and
    // not the transaction's own objects.
    auto& main = env.store->main_context();
    auto threads = main.fetch_all<CVTThread>(os::fetch_of<CVTThread>().order_by(CVTThread::k_gmailThreadId));
    ASSERT_EQ(threads.size(), 2u);
    for (auto& thread : threads) {
        SCOPED_TRACE(thread->gmailThreadId().value_or("?"));
        EXPECT_EQ(thread->messages_count(), 3u);
        std::set<int> folder_types, row_types;
        for (auto& f : thread->folders()) folder_types.insert(f->folderType());
        for (auto& r : thread->sort_threads()) row_types.insert(r->folder()->folderType());
        EXPECT_EQ(folder_types, (std::set<int>{raw_value(folder_type::inbox), raw_value(folder_type::starred)}));
        // No message was put into All Mail, and the folder links above don't list it, yet each
        // thread has a row for it.
        EXPECT_EQ(row_types, (std::set<int>{raw_value(folder_type::inbox), raw_value(folder_type::starred),
                                            raw_value(folder_type::all_mail)}));
        auto rows = thread->sort_threads();
        auto inbox_row = std::find_if(rows.begin(), rows.end(),
                                      [](auto& r) { return r->folder()->folderType() == raw_value(folder_type::inbox); });
        ASSERT_NE(inbox_row, rows.end());
        EXPECT_EQ((*inbox_row)->date(), at(20 + (thread->gmailThreadId() == "y" ? 1 : 0)));
    }
}

TEST(ThreadUtility, DeletedDraftsCountForFoldersOnly) {
    StoreTestEnvironment env;
    env.write([](Transaction& t) {
        Mailbox box(t);
        auto draft = box.message<CVTLocalMessage>("d", at(1), {folder_type::draft});
        draft->set_local_draft(1);
        auto thread = box.attach(draft);
        // Set after attaching, so the thread still reflects the draft as it was until the refresh
        // below.
        draft->set_local_deleted_draft(1);
        CVTThreadUtility::refresh_thread(thread, t);
        EXPECT_EQ(thread->folders_count(), 1u);
        // The thread keeps its drafts folder but has no message to show. The three checks that
        // follow don't agree on such a thread: it counts as all spam and all local draft, but not
        // as all trash.
        EXPECT_TRUE(CVTThreadUtility::thread_messages(*thread).empty());
        EXPECT_TRUE(CVTThreadUtility::threads_all_spam({thread}));
        EXPECT_FALSE(CVTThreadUtility::threads_all_trash({thread}));
        EXPECT_TRUE(CVTThreadUtility::threads_all_local_draft({thread}));

        auto before = thread->updateDate();
        // Nothing changed since the refresh, so the update reports false and leaves updateDate
        // alone.
        EXPECT_FALSE(CVTThreadUtility::update_thread_folders(*thread));
        EXPECT_EQ(thread->updateDate(), before);
    });
}

TEST(ThreadUtility, SelectionsAndUnifiedFolders) {
    StoreTestEnvironment env;
    env.write([](Transaction& t) {
        Mailbox box(t);
        auto a = box.attach(box.message("a", at(1), {folder_type::inbox, folder_type::unread}));
        auto b = box.attach(box.message("b", at(2), {folder_type::inbox}));
        EXPECT_EQ(CVTThreadUtility::folders_of_threads({a, b}).size(), 2u) << "inbox once, and unread";
        EXPECT_TRUE(CVTThreadUtility::threads_any_unread({b, a}));
        EXPECT_FALSE(CVTThreadUtility::threads_any_starred({a, b}));
        // For an empty selection the "all" question holds and the "any" question does not.
        EXPECT_TRUE(CVTThreadUtility::threads_all_in_drafts({}));
        EXPECT_FALSE(CVTThreadUtility::items_any_unread({}));

        // A unified folder belongs to an account of type all and has no messages of its own.
        // Asking for it must lead to the thread's row in the real folder of the same type, here
        // the account's own inbox.
        auto unified = t.create<CVTAccount>();
        unified->set_accountType(raw_value(account_type::all));
        auto unified_inbox = t.create<CVTFolder>();
        unified_inbox->set_account(unified);
        unified_inbox->set_folderType(raw_value(folder_type::inbox));
        auto row = CVTThreadUtility::thread_sort_for_folder(a, unified_inbox);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->folder(), box.folders[folder_type::inbox]);
        EXPECT_EQ(CVTThreadUtility::latest_message(a, unified_inbox), row->message());

        auto lone = box.attach(box.message("c", at(3), {folder_type::inbox}));
        auto shown = CVTThreadUtility::messages_for_folder(*lone, box.folders[folder_type::draft]);
        EXPECT_EQ(shown.size(), 1u) << "nothing in drafts: every message";
    });
}

// A page reads which messages it shows as rows; they must be the records' own choice, in the same order.
TEST(SortThread, MessageRowsForAFolderAreTheRecordsChoiceInOrder) {
    StoreTestEnvironment env;
    env.write([](Transaction& t) {
        Mailbox box(t);
        using enum folder_type;
        auto thread = box.attach(box.message("t", at(20), {inbox}));
        box.attach(box.message("t", at(10), {inbox, starred}));
        box.attach(box.message("t", at(10), {inbox}));  // a tie: row order
        box.attach(box.message("t", std::nullopt, {inbox}));  // undated: first
        box.attach(box.message("t", at(5), {}));  // no folder: never shown
        box.attach(box.message("t", at(30), {draft}));
        auto gone = box.message("t", at(40), {draft});
        gone->set_local_deleted_draft(1);
        box.attach(gone);
        // This thread has nothing in the inbox, so asking for that folder takes the fallback that
        // shows its messages anyway.
        auto drafts_only = box.attach(box.message("d", at(50), {draft}));

        // Row numbers make the two results comparable by identity as well as by order.
        auto rows = [](const CVTThreadUtility::Messages& messages) {
            std::vector<std::int64_t> out;
            for (const auto& m : messages) out.push_back(m->row());
            return out;
        };
        // Keeps each matching line from "missing folders" on, so whatever a log line has before
        // those words can't make the comparison fail.
        auto missing_folders = [](const test::LogCapture& log) {
            std::vector<std::string> out;
            for (const auto& line : log.lines())
                if (auto at = line.find("missing folders"); at != std::string::npos) out.push_back(line.substr(at));
            return out;
        };
        // Two threads with three choices each, inbox, drafts and no folder at all, give six
        // comparisons.
        for (const auto& shown : {thread, drafts_only})
            for (auto folder : {box.folders[inbox], box.folders[draft], std::shared_ptr<CVTFolder>()}) {
                SCOPED_TRACE(folder ? *folder->name() : std::string("no folder"));
                std::vector<std::int64_t> expected;
                std::vector<std::string> expected_warnings;
                {
                    // This capture ends with its block, before the next one starts, so the
                    // warnings of the two ways of reading stay apart.
                    test::LogCapture log;
                    expected = rows(CVTThreadUtility::messages_for_folder(*shown, folder));
                    expected_warnings = missing_folders(log);
                }
                EXPECT_FALSE(expected.empty());
                test::LogCapture log;
                EXPECT_EQ(CVTThreadUtility::message_rows_for_folder(t, *shown, folder), expected);
                // The message without a folder is logged as the records' walk logs it.
                EXPECT_EQ(missing_folders(log), expected_warnings);
                // The message without folders is in the first thread alone, and it is logged once
                // per call whichever folder is asked for.
                EXPECT_EQ(expected_warnings.size(), shown == thread ? 1u : 0u);
            }
        // The four are at(20), both at(10) and the undated one. The message without a folder and
        // the two drafts are left out.
        EXPECT_EQ(CVTThreadUtility::message_rows_for_folder(t, *thread, box.folders[inbox]).size(), 4u);
    });
}

TEST(SortThread, RowsPerFolderWithAllMailAndTouches) {
    StoreTestEnvironment env;
    env.write([](Transaction& t) {
        Mailbox box(t);
        auto m = box.message("t", at(10), {folder_type::inbox, folder_type::unread});
        auto thread = box.attach(m);
        // 1 is the inbox, 7 is unread and 50 is All Mail.
        EXPECT_EQ(box.row_types(*thread), (std::set<int>{1, 7, 50}));
        for (auto& r : thread->sort_threads()) EXPECT_TRUE(r->trigger_date()) << "an unread row was created";
        auto inbox = box.row(thread, folder_type::inbox);
        // message is the newest in the folder and inverse_message the oldest; with a single
        // message they are the same record.
        EXPECT_EQ(inbox->inverse_message(), inbox->message());
        EXPECT_EQ(inbox->day(), CVTSortThreadUtility::day_number(at(10)));

        // Cleared so that a trigger date found at the end can only come from the refresh after the
        // flag change.
        for (auto& r : thread->sort_threads()) r->set_trigger_date(std::nullopt);
        // Changes the flag on the messages and returns the threads it touched, but leaves their
        // rows alone. The caller has to refresh each returned thread, or the unread row stays in
        // the list.
        auto touched = CVTSortThreadUtility::apply_flag_action(thread, action_type_text::mark_as_read);
        EXPECT_EQ(m->unread(), 0);
        EXPECT_EQ(box.row_types(*thread), (std::set<int>{1, 7, 50})) << "rows wait for the caller's refresh";
        ASSERT_EQ(touched, std::vector<std::shared_ptr<CVTThread>>{thread});
        for (auto& each : touched) CVTThreadUtility::refresh_thread(each, t);
        EXPECT_EQ(box.row_types(*thread), (std::set<int>{1, 50}));
        for (auto& r : thread->sort_threads()) EXPECT_TRUE(r->trigger_date()) << "leaving unread touches every row";
    });
}

TEST(SortThread, NewestMovesForwardOldestMovesBack) {
    StoreTestEnvironment env;
    env.write([](Transaction& t) {
        Mailbox box(t);
        auto first = box.message("t", at(10), {folder_type::inbox});
        auto thread = box.attach(first);
        auto later = box.message("t", at(20), {folder_type::inbox});
        box.attach(later);
        // The same row object is read again after more messages arrive, so rows are updated in
        // place and not replaced.
        auto row = box.row(thread, folder_type::inbox);
        EXPECT_EQ(row->message(), later);
        EXPECT_EQ(row->internal_date(), at(20));
        EXPECT_EQ(row->inverse_message(), first);
        // Older than both others, at 5 against 10 and 20: the newest end stays and the oldest end
        // moves back.
        auto older = box.message("t", at(5), {folder_type::inbox});
        box.attach(older);
        EXPECT_EQ(row->message(), later);
        EXPECT_EQ(row->inverse_message(), older);

        // The two older messages keep the thread in the inbox, so its row remains, and it goes on
        // showing a message that has left the folder.
        later->remove_from_folders(box.folders[folder_type::inbox]);  // archived
        CVTThreadUtility::refresh_thread(thread, t);
        EXPECT_EQ(box.row(thread, folder_type::inbox)->message(), later) << "rows only move forward";

        // A message without a date can't become the newest, but it counts as older than any dated
        // one, so it takes over the oldest end of the All Mail row.
        auto undated = box.message("t", std::nullopt, {folder_type::inbox});
        box.attach(undated);
        EXPECT_EQ(box.row(thread, folder_type::inbox)->message(), later);
        auto all_mail = box.row(thread, folder_type::all_mail);
        EXPECT_EQ(all_mail->message(), later) << "All Mail always shows the newest";
        EXPECT_EQ(all_mail->inverse_message(), undated);
    });
}

TEST(SortThread, DeletedNewestMessageRebuildsItsRow) {
    StoreTestEnvironment env;
    LogCapture logs;
    // Only the ids leave this write; the following ones fetch the records again.
    auto [thread_id, older_id] = env.write([](Transaction& t) {
        Mailbox box(t);
        auto older = box.message("t", at(1), {folder_type::inbox});
        auto thread = box.attach(older);
        box.attach(box.message("t", at(2), {folder_type::inbox}));
        return std::pair{thread->object_id(), older->object_id()};
    });
    // The deletion gets a write of its own, so the sort in the next one starts from rows whose
    // message is already gone.
    env.write([&](Transaction& t) {
        auto thread = t.fetch_existing<CVTThread>(thread_id);
        // With no folder given this is the newest message of the whole thread, the one at 2.
        auto newest = CVTThreadUtility::latest_message(thread, nullptr);
        t.remove(newest);
    });
    env.write([&](Transaction& t) {
        auto thread = t.fetch_existing<CVTThread>(thread_id);
        // Finds that the row's message no longer exists, logs it and builds the row again from
        // what is left, which in the inbox is the message at 1.
        CVTSortThreadUtility::sort_thread(thread, t);
        auto inbox = thread->sort_threads();
        bool rebuilt = false;
        for (auto& r : inbox) {
            if (r->folder()->folderType() == 1) rebuilt = r->message()->object_id() == older_id;
        }
        EXPECT_TRUE(rebuilt);
    });
    // The inbox and All Mail rows both showed the deleted message, so there may be more than one
    // such line.
    EXPECT_GE(logs.count_starting_with("missing folder message in sort_thread"), 1);
}

TEST(SortThread, PendingActionsHideRows) {
    StoreTestEnvironment env;
    env.write([](Transaction& t) {
        Mailbox box(t);
        auto thread = box.attach(box.message("t", at(1), {folder_type::inbox, folder_type::trash}));
        // Looks the row up at each call, so it reads the flag as the latest apply left it.
        auto hidden = [&](folder_type type) { return box.row(thread, type)->action_removed() == 1; };
        auto action = t.create<CVTAction>();
        action->set_action_is_retryable(1);
        action->set_action_temp_remove_folder(1);
        action->add_to_action_threads(thread);

        // The first three fields are put on the action; the last three tell which rows must then
        // be hidden.
        struct Case {
            const char* type;
            int temp_remove, retry;
            bool inbox, trash, all_mail;
        };
        // Trashing hides the inbox row but not the one in trash, while deleting hides both. With
        // temp_remove at 0, or with a retry count of 5, the same delete hides nothing. The archive
        // names no folder to remove, so it hides nothing either.
        const Case cases[] = {
            {"action_trash", 1, 0, true, false, false},
            {"action_delete", 1, 0, true, true, false},
            {"action_delete", 0, 0, false, false, false},
            {"action_delete", 1, 5, false, false, false},
            {"action_archive", 1, 0, false, false, false},
        };
        // The rows of one thread, and those of many threads together (read as values, written in bulk).
        for (bool together : {false, true}) {
            for (auto& c : cases) {
                // One action is changed from case to case and the rows are not reset, so applying
                // must show rows again as well as hide them: after the second case hid inbox and
                // trash, the third has to bring both back.
                action->set_action_type(c.type);
                action->set_action_temp_remove_folder(static_cast<std::int16_t>(c.temp_remove));
                action->set_action_retry(static_cast<std::int16_t>(c.retry));
                if (together) CVTSortThreadUtility::apply_pending_actions(std::vector{thread}, t);
                else CVTSortThreadUtility::apply_pending_actions(*thread);
                std::string what = std::string(c.type) + (together ? " together" : " alone");
                EXPECT_EQ(hidden(folder_type::inbox), c.inbox) << what;
                EXPECT_EQ(hidden(folder_type::trash), c.trash) << what;
                EXPECT_EQ(hidden(folder_type::all_mail), c.all_mail) << what;
            }
        }
        action->set_action_type("action_archive");
        action->set_action_retry(0);
        // The same archive now names the inbox, and that row alone is hidden.
        action->add_to_action_folders_remove(box.folders[folder_type::inbox]);
        CVTSortThreadUtility::apply_pending_actions(*thread);
        EXPECT_TRUE(hidden(folder_type::inbox));
        EXPECT_FALSE(hidden(folder_type::trash));
    });
}

// Many threads' rows hidden and shown together without their records: only the rows whose value changes are
// written, with a new updateDate as a record's save gives it; All Mail's rows stay as they are.
TEST(SortThread, PendingActionsHideTheRowsOfManyThreadsWithoutLoadingThem) {
    StoreTestEnvironment env;
    struct Ids {
        os::ObjectID archived, trashed, stale;
    };
    auto ids = env.write([](Transaction& t) {
        Mailbox box(t);
        auto archived = box.attach(box.message("a", at(1), {folder_type::inbox}));
        auto trashed = box.attach(box.message("b", at(2), {folder_type::inbox, folder_type::trash}));
        auto stale = box.attach(box.message("c", at(3), {folder_type::inbox}));
        // No pending action covers this thread, so applying has to take the flag off again.
        box.row(stale, folder_type::inbox)->set_action_removed(1);  // hidden by an action long gone
        auto pending = [&](const char* type, const std::shared_ptr<CVTThread>& thread) {
            auto action = t.create<CVTAction>();
            action->set_action_type(type);
            action->set_action_is_retryable(1);
            action->set_action_temp_remove_folder(1);
            action->add_to_action_threads(thread);
            return action;
        };
        // An archive hides the folders it names, so the inbox is added here; the trash action
        // below needs no such list.
        pending("action_archive", archived)->add_to_action_folders_remove(box.folders[folder_type::inbox]);
        pending("action_trash", trashed);
        return Ids{archived->object_id(), trashed->object_id(), stale->object_id()};
    });
    using Rows = std::map<std::pair<std::int64_t, int>, std::pair<int, os::Date>>;  // (thread, folder type)
    // Takes a snapshot of all rows as plain values in a write of its own, so the states before and
    // after can be compared without holding on to records.
    auto rows = [&] {
        return env.write([&](Transaction& t) {
            Rows out;
            for (auto& row : t.fetch_all<CVTThreadSort>(os::FetchRequest{})) {
                out[{row->thread()->row(), row->folder()->folderType()}] = {row->action_removed(), *row->updateDate()};
            }
            return out;
        });
    };
    auto before = rows();
    // Lets the clock move on; otherwise a rewritten row could carry the same updateDate as before
    // and look untouched.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    env.write([&](Transaction& t) {
        std::vector<std::shared_ptr<CVTThread>> threads;
        // The archived thread is listed twice, and the repeat must make no difference to the
        // result.
        for (auto& id : {ids.archived, ids.trashed, ids.stale, ids.archived}) threads.push_back(t.fetch_existing<CVTThread>(id));
        CVTSortThreadUtility::apply_pending_actions(threads, t);
    });
    auto after = rows();
    auto inbox = raw_value(folder_type::inbox), trash = raw_value(folder_type::trash), all = raw_value(folder_type::all_mail);
    // All seven rows of the three threads. Three of them change: the inbox rows of archived and
    // trashed go from 0 to 1, and that of stale goes from 1 to 0.
    const std::map<std::pair<std::int64_t, int>, int> expected = {
        {{ids.archived.row, inbox}, 1}, {{ids.archived.row, all}, 0},
        {{ids.trashed.row, inbox}, 1},  {{ids.trashed.row, trash}, 0}, {{ids.trashed.row, all}, 0},
        {{ids.stale.row, inbox}, 0},    {{ids.stale.row, all}, 0},
    };
    ASSERT_EQ(after.size(), expected.size());
    for (auto& [key, removed] : expected) {
        ASSERT_TRUE(after.contains(key)) << key.first << "/" << key.second;
        EXPECT_EQ(after[key].first, removed) << key.first << "/" << key.second;
        bool changed = after[key].first != before[key].first;
        // Checks both directions: a row whose flag changed must have a later updateDate, and one
        // whose flag is the same must not.
        EXPECT_EQ(after[key].second > before[key].second, changed) << "updateDate of " << key.first << "/" << key.second;
    }
}

TEST(SortThread, DayNumbers) {
    // A missing date gives 0, which no real day produces.
    EXPECT_EQ(CVTSortThreadUtility::day_number(std::nullopt), 0);
    // mktime reads these fields as local time, which is also how day_number splits days. Years
    // count from 1900 and months from 0, and -1 leaves it to the library whether summer time
    // applies.
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 31;
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 59;
    local.tm_isdst = -1;
    auto before_midnight = Clock::from_time_t(std::mktime(&local));
    // The number is year, month and day written together: 2024 * 10000 + 1 * 100 + 31 = 20240131.
    // Two seconds later it is 00:00:01 on the first of February, hence 20240201.
    EXPECT_EQ(CVTSortThreadUtility::day_number(before_midnight), 20240131);
    EXPECT_EQ(CVTSortThreadUtility::day_number(before_midnight + std::chrono::seconds(2)), 20240201);
}

}  // namespace
}  // namespace vantor::test
