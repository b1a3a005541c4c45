// A command whose process is killed at each step of its run, then started again on the same store with the
// retry round: Gmail ends as commanded, a record that was done is never sent again, nothing stays pending or
// hidden, and the store file is sound.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ActionRoadFixture.h"
#include "ChildProcess.h"

namespace {

// The pipeline's own process.
struct Child : test::ChildProcess {
    explicit Child(std::vector<std::string> arguments) : ChildProcess(VANTOR_ACTION_CRASH_CHILD, std::move(arguments)) {}
};

using test::integrity_of;

class ActionCrash : public ActionRoad {
protected:
    void hand_store_over() { test::hand_store_over(env); }
    void take_store_back() { test::take_store_back(env); }
    // A new account's read thread and unread one, in that order.
    std::vector<std::shared_ptr<CVTThread>> read_and_unread(os::ObjectID& account) {
        account = mailbox(2);
        auto pair = threads(account);
        if (gmail_has(mails[account.row], pair[0]->object_id(), "UNREAD")) std::swap(pair[0], pair[1]);
        return pair;
    }
    // What every run of the helper process is given: the store, the server and the account's tokens.
    std::vector<std::string> child_arguments(const std::string& mail) {
        auto issued = test::sync_peer().issue_tokens(mail);
        return {"--store", env.database_file().string(), "--server", test::sync_peer().base_url(),
                "--mail", mail, "--access", issued.access_token, "--refresh", issued.refresh_token};
    }
    // The calls Gmail logged to the path (with the method, when one is given) whose body holds the text.
    int calls(const std::string& path, const std::string& holding = {}, const std::string& method = {}) {
        int n = 0;
        for (const auto& r : test::sync_peer().requests()) {
            n += r.path == path && r.body.find(holding) != std::string::npos && (method.empty() || r.method == method);
        }
        return n;
    }
};

TEST_F(ActionCrash, KilledAtEachStepTheCommandEndsOnGmailOnceWithNothingLeftPendingOrHidden) {
    enum class Kill { records_written, request_arrived, gmail_applied, store_updated };
    struct Case {
        const char* name;
        Kill kill;
        cvt_action_type kind;
        const char* call;   // the Gmail call of the command's record on a thread: a path suffix and its method
        const char* method;
        const char* label;  // what Gmail holds afterwards; none: the threads are gone
        bool label_held;
        int sends;  // calls of that record for the read thread, the one the kill cuts included
        int looks;  // users.threads.get of the read thread before sending again
    } cases[] = {
        {"archive, after the records", Kill::records_written, cvt_action_type::archive, "/modify", "POST", "INBOX", false, 1, 0},
        {"archive, after the request arrived", Kill::request_arrived, cvt_action_type::archive, "/modify", "POST", "INBOX", false, 2, 0},
        {"archive, after Gmail applied it", Kill::gmail_applied, cvt_action_type::archive, "/modify", "POST", "INBOX", false, 2, 0},
        {"archive, after the store update", Kill::store_updated, cvt_action_type::archive, "/modify", "POST", "INBOX", false, 1, 0},
        {"trash, after the records", Kill::records_written, cvt_action_type::trash, "/trash", "POST", "TRASH", true, 1, 0},
        {"trash, after the request arrived", Kill::request_arrived, cvt_action_type::trash, "/trash", "POST", "TRASH", true, 2, 0},
        {"trash, after Gmail applied it", Kill::gmail_applied, cvt_action_type::trash, "/trash", "POST", "TRASH", true, 2, 0},
        {"trash, after the store update", Kill::store_updated, cvt_action_type::trash, "/trash", "POST", "TRASH", true, 1, 0},
        // A delete cannot be sent again once applied: after an unknown outcome it looks at Gmail first.
        {"delete, after the records", Kill::records_written, cvt_action_type::delete_, "", "DELETE", nullptr, false, 1, 1},
        {"delete, after the request arrived", Kill::request_arrived, cvt_action_type::delete_, "", "DELETE", nullptr, false, 2, 1},
        {"delete, after Gmail applied it", Kill::gmail_applied, cvt_action_type::delete_, "", "DELETE", nullptr, false, 1, 1},
        {"delete, after the store update", Kill::store_updated, cvt_action_type::delete_, "", "DELETE", nullptr, false, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A read thread and an unread one: a group of a mark-as-read of the unread one, then the command.
        os::ObjectID account;
        auto pair = read_and_unread(account);
        auto mail = mails[account.row];
        std::string read_id = *pair[0]->gmailThreadId(), unread_id = *pair[1]->gmailThreadId();
        ASSERT_TRUE(gmail_has(mail, pair[1]->object_id(), "UNREAD"));
        std::vector<std::string> message_ids;
        for (auto& thread : pair) {
            for (auto& m : thread->messages()) message_ids.push_back(m->gmailMessageId().value_or(""));
        }
        auto common = child_arguments(mail);
        test::sync_peer().clear_requests();
        hand_store_over();

        {
            auto arguments = common;
            arguments.insert(arguments.end(), {"--command", std::string(raw_value(c.kind)), "--threads", read_id + "," + unread_id});
            if (c.kill == Kill::records_written) arguments.insert(arguments.end(), {"--stop-at", "records"});
            if (c.kill == Kill::store_updated) arguments.insert(arguments.end(), {"--stop-at", "stored:" + std::string(raw_value(c.kind))});
            std::unique_ptr<Child> child;
            std::atomic<Child*> target{nullptr};
            // The command's call on the read thread (the mark-as-read does not touch it) is where Gmail kills it.
            testpeer::Fault cut;
            cut.path_regex = "^/gmail/v1/users/me/threads/" + read_id + c.call + "$";
            cut.method = c.method;
            cut.times = 1;
            auto kill_child = [&target] {
                if (auto* running = target.load()) running->kill_now();
            };
            if (c.kill == Kill::request_arrived) {
                cut.on_arrival = kill_child;
                cut.drop_connection = true;
            }
            if (c.kill == Kill::gmail_applied) cut.on_applied = kill_child;
            if (cut.on_arrival || cut.on_applied) test::sync_peer().inject_fault(cut);
            child = std::make_unique<Child>(arguments);
            target = child.get();
            if (c.kill == Kill::records_written || c.kill == Kill::store_updated) {
                ASSERT_TRUE(child->stopped());
                child->kill_now();
            } else {
                ASSERT_TRUE(main_queue::spin_until([&] { return child->killed(); }, 60s));
            }
            EXPECT_TRUE(child->killed());
            target = nullptr;
            test::sync_peer().clear_faults();
        }
        {
            auto arguments = common;
            arguments.push_back("--retry");
            arguments.push_back("1");
            Child again(arguments);
            EXPECT_EQ(again.exit_code(), 0);
        }
        take_store_back();

        auto base = std::string("/gmail/v1/users/me/threads/");
        EXPECT_EQ(calls(base + read_id + c.call, "", c.method), c.sends);
        EXPECT_EQ(calls(base + read_id, "", "GET"), c.looks);
        if (c.label) {
            for (auto& thread : pair) EXPECT_EQ(gmail_has(mail, thread->object_id(), c.label), c.label_held);
            EXPECT_FALSE(gmail_has(mail, pair[1]->object_id(), "UNREAD"));
            // The mark-as-read was done before any kill but the first: it is never sent again.
            EXPECT_EQ(calls(base + unread_id + "/modify", "UNREAD"), 1);
        } else {
            auto left = test::sync_peer().message_ids(mail);
            for (const auto& id : message_ids) EXPECT_EQ(std::ranges::count(left, id), 0) << id << " is still on Gmail";
        }
        for (auto& thread : pair) expect_store_follows_gmail(account, *thread->gmailThreadId());
        auto [unsettled, hidden] = env.write([&](os::Transaction& t) {
            std::vector<std::string> open, rows;
            for (auto& a : t.fetch_existing<CVTAccount>(account)->actions()) {
                if (a->action_run_state() != static_cast<std::int16_t>(state::done)) open.push_back(a->action_type().value_or(""));
            }
            for (auto& thread : t.fetch_all<CVTThread>(os::fetch_of<CVTThread>().where(CVTThread::k_account == account))) {
                for (auto& row : thread->sort_threads()) {
                    auto folder = row->folder();
                    if (row->action_removed() == 1) rows.push_back(folder ? folder->gmailLabelId().value_or("") : "?");
                }
            }
            return std::pair{open, rows};
        });
        EXPECT_EQ(unsettled, std::vector<std::string>{});
        EXPECT_EQ(hidden, std::vector<std::string>{});
        EXPECT_EQ(integrity_of(env.database_file()), "ok");
    }
}

// An undo killed on its way to Gmail, or after Gmail carried it out, is run again after the restart like any
// command: Gmail and the store end as undone, with nothing left pending.
TEST_F(ActionCrash, AnUndoKilledOnItsWayToGmailEndsUndoneAfterTheRestart) {
    enum class Kill { request_arrived, gmail_applied };
    struct Case {
        const char* name;
        Kill kill;
    } cases[] = {{"after its request arrived", Kill::request_arrived}, {"after Gmail applied it", Kill::gmail_applied}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A read thread and an unread one: the archive is a group of a mark-as-read and the archive, and so is
        // its undo.
        os::ObjectID account;
        auto pair = read_and_unread(account);
        auto mail = mails[account.row];
        std::string read_id = *pair[0]->gmailThreadId(), unread_id = *pair[1]->gmailThreadId();
        auto common = child_arguments(mail);
        hand_store_over();
        {
            auto arguments = common;
            arguments.insert(arguments.end(), {"--command", std::string(raw_value(cvt_action_type::archive)), "--threads",
                                               read_id + "," + unread_id, "--undo", "1"});
            std::atomic<Child*> target{nullptr};
            auto kill_child = [&target] {
                if (auto* running = target.load()) running->kill_now();
            };
            // The read thread's first modify call is the archive, which goes through; its second is the undo's.
            auto path = "^/gmail/v1/users/me/threads/" + read_id + "/modify$";
            testpeer::Fault archive;
            archive.path_regex = path;
            archive.times = 1;
            testpeer::Fault cut;
            cut.path_regex = path;
            cut.times = 1;
            if (c.kill == Kill::request_arrived) {
                cut.on_arrival = kill_child;
                cut.drop_connection = true;
            } else {
                cut.on_applied = kill_child;
            }
            test::sync_peer().inject_fault(archive);
            test::sync_peer().inject_fault(cut);
            Child child(arguments);
            target = &child;
            ASSERT_TRUE(main_queue::spin_until([&] { return child.killed(); }, 60s));
            target = nullptr;
            test::sync_peer().clear_faults();
        }
        {
            auto arguments = common;
            arguments.insert(arguments.end(), {"--retry", "1"});
            Child again(arguments);
            EXPECT_EQ(again.exit_code(), 0);
        }
        take_store_back();

        for (auto& thread : pair) {
            EXPECT_TRUE(gmail_has(mail, thread->object_id(), "INBOX"));
            expect_store_follows_gmail(account, *thread->gmailThreadId());
        }
        EXPECT_TRUE(gmail_has(mail, pair[1]->object_id(), "UNREAD"));
        auto unsettled = env.write([&](os::Transaction& t) {
            std::vector<std::string> open;
            for (auto& a : t.fetch_existing<CVTAccount>(account)->actions()) {
                if (a->action_run_state() != static_cast<std::int16_t>(state::done)) open.push_back(a->action_type().value_or(""));
            }
            return open;
        });
        EXPECT_EQ(unsettled, std::vector<std::string>{});
        EXPECT_EQ(integrity_of(env.database_file()), "ok");
    }
}

}  // namespace
