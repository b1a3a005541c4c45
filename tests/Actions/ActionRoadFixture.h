#pragma once
// Accounts of their own at the Gmail test server, synchronised into a fresh store, and what the action tests
// read back from Gmail and the store.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

#include "ActionCommand.h"
#include "Accounts/Manager/CVTAccountManager.h"
#include "Accounts/Services/CVTAccountsHooks.h"
#include "Actions/Manager/CVTActionManager.h"
#include "Actions/Utility/CVTActionUtility.h"
#include "Core/Lifecycle/CVTReachability.h"
#include "Platform/Google/Base64Url.h"
#include "Sync/Labels/CVTListMultipleFoldersOperation.h"
#include "Sync/Refresh/CVTMultiRefreshFolderOperation.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Model/CVTThreadSort.h"
#include "SyncTestEnvironment.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

using state = cvt_action_run_state;

struct Outcome {
    std::int16_t run_state = -1;
    std::int16_t no_run = 0;
    std::optional<std::string> error;
    bool grouped = false;
};

class ActionRoad : public ::testing::Test {
protected:
    void TearDown() override {
        test::sync_peer().clear_faults();
        CVTAccountManager::shared()->my_selected_folder = nullptr;
    }

    // An account of its own with `threads` inbox threads of two messages each (the odd ones unread, every
    // third one labelled Work), synchronised into the store as a refresh brings it. Its labels are made in the
    // order given, so that one path has different label ids in two accounts; without Work no thread has it.
    // With drafted, each thread also holds the user's unsent reply, uploaded as a Gmail draft.
    os::ObjectID mailbox(int threads, const std::vector<std::string>& labels = {"Work"}, bool drafted = false) {
        static std::atomic<int> serial{0};
        std::string mail = "road" + std::to_string(serial++) + "@vantor.test";
        auto& peer = test::sync_peer();
        peer.add_account(mail);
        std::string work;
        for (const auto& label : labels) {
            auto id = peer.create_label(mail, label);
            if (label == "Work") work = id;
        }
        for (int i = 0; i < threads; ++i) {
            for (int j = 0; j < 2; ++j) {
                testpeer::NewMessage m;
                auto id = mail + "-t" + std::to_string(i) + "m" + std::to_string(j);
                m.rfc822 = "From: Ann <ann@example.com>\r\nTo: " + mail + "\r\nSubject: " + (j ? "Re: " : "") +
                           "topic " + std::to_string(i) + "\r\nMessage-ID: <" + id + ">\r\n" +
                           (j ? "In-Reply-To: <" + mail + "-t" + std::to_string(i) + "m0>\r\n" : "") + "\r\nHello\r\n";
                m.label_ids = {"INBOX"};
                if (i % 2 == 1) m.label_ids.push_back("UNREAD");
                if (i % 3 == 0 && !work.empty()) m.label_ids.push_back(work);
                m.internal_date_ms = 1764547200000 + (i * 2 + j) * 60000;
                auto added = peer.add_message(mail, m);
                if (drafted && j == 1) {
                    auto raw = "From: " + mail + "\r\nTo: ann@example.com\r\nSubject: Re: topic " + std::to_string(i) +
                               "\r\nIn-Reply-To: <" + id + ">\r\n\r\nunsent reply\r\n";
                    env.peer_call(mail, "POST", "/drafts",
                                  {{"message", {{"raw", base64url_encode(raw)}, {"threadId", added.thread_id}}}});
                }
            }
        }
        auto account = env.synchronised(mail);
        mails[account.row] = mail;
        return account;
    }

    os::ObjectID folder_id(const os::ObjectID& account, const std::string& label) {
        return env.folder_shadow(account, label)->folder;
    }
    // The Gmail id of the account's label of that name.
    std::string label_id(const os::ObjectID& account, const std::string& name) {
        for (auto& f : env.main_record(account)->folders()) {
            if (f->name() == name) return f->gmailLabelId().value_or("");
        }
        return {};
    }
    std::vector<std::shared_ptr<CVTThread>> threads(const os::ObjectID& account) {
        auto owner = env.main_record(account);
        auto all = owner->threads();
        std::sort(all.begin(), all.end(), [](auto& a, auto& b) { return a->object_id() < b->object_id(); });
        return all;
    }
    // The threads in Gmail's order, which is the order the mailbox made them: thread i is the i-th.
    std::vector<std::shared_ptr<CVTThread>> threads_in_order(const os::ObjectID& account) {
        auto all = threads(account);
        std::ranges::sort(all, {}, [](auto& t) { return *t->gmailThreadId(); });
        return all;
    }
    void select(const os::ObjectID& folder) {
        CVTAccountManager::shared()->my_selected_folder = env.main_record<CVTFolder>(folder);
    }

    // Gives the command as the interface does and waits for its completion.
    std::optional<CVTError> command(cvt_action_type kind, CVTActionArguments arguments) {
        return test::run_command(kind, std::move(arguments));
    }

    // Adds the label to the threads as the label menu does over the folder's list, and waits for the end.
    std::optional<CVTError> add_label(const os::ObjectID& from, const std::vector<std::shared_ptr<CVTThread>>& chosen,
                                      const os::ObjectID& label) {
        auto info = std::make_shared<CVTRunActionInfo>(env.main_record<CVTFolder>(from));
        info->action_type = cvt_action_type::modify_label;
        info->threads = chosen;
        info->folders_add = std::vector{env.main_record<CVTFolder>(label)};
        std::atomic<bool> done{false};
        std::optional<CVTError> error;
        info->block = [&](std::optional<CVTError> e) {
            error = e;
            done = true;
        };
        CVTActionManager::shared().run_action_info(info);
        EXPECT_TRUE(main_queue::spin_until([&] { return done.load(); }, 60s)) << "the command did not end";
        return error;
    }

    // Every message of the thread: the labels Gmail holds that the store knows as folders, and those the
    // store holds, as a refresh would bring them.
    void expect_store_follows_gmail(const os::ObjectID& account, const std::string& thread_id) {
        auto mail = mails[account.row];
        env.write([&](os::Transaction& t) {
            auto owner = t.fetch_existing<CVTAccount>(account);
            std::set<std::string> known;
            for (auto& f : owner->folders()) known.insert(f->gmailLabelId().value_or(""));
            auto found = t.fetch_all<CVTThread>(os::fetch_of<CVTThread>().where(
                CVTThread::k_account == account && CVTThread::k_gmailThreadId.in(std::vector<std::string>{thread_id})));
            auto on_gmail = test::sync_peer().message_ids(mail);
            for (auto& thread : found) {
                for (auto& message : thread->messages()) {
                    auto id = message->gmailMessageId().value_or("");
                    std::set<std::string> stored, gmail;
                    for (auto& f : message->folders()) stored.insert(f->gmailLabelId().value_or(""));
                    ASSERT_NE(std::find(on_gmail.begin(), on_gmail.end(), id), on_gmail.end()) << id << " is gone on Gmail";
                    for (auto& label : test::sync_peer().message_labels(mail, id)) {
                        if (known.contains(label)) gmail.insert(label);
                    }
                    EXPECT_EQ(stored, gmail) << "message " << id;
                }
            }
        });
    }

    std::vector<Outcome> outcomes(const os::ObjectID& account, const std::string& raw_type) {
        return env.write([&](os::Transaction& t) {
            std::vector<Outcome> out;
            for (auto& a : t.fetch_existing<CVTAccount>(account)->actions()) {
                if (a->action_type() == raw_type) out.push_back({a->action_run_state(), a->action_no_run(), a->action_error(), a->parent_action() != nullptr});
            }
            return out;
        });
    }
    // Whether the thread's row in the folder is hidden by a pending action; nothing when it has no row.
    std::optional<bool> row_hidden(const os::ObjectID& thread, const os::ObjectID& folder) {
        return env.write([&](os::Transaction& t) -> std::optional<bool> {
            for (auto& row : t.fetch_existing<CVTThread>(thread)->sort_threads()) {
                if (row->folder() && row->folder()->object_id() == folder) return row->action_removed() == 1;
            }
            return std::nullopt;
        });
    }
    // The labels of the thread's messages as the store holds them, except read and star, which a command
    // applies at once.
    std::set<std::string> stored_labels(const os::ObjectID& thread) {
        return env.write([&](os::Transaction& t) {
            std::set<std::string> out;
            for (auto& m : t.fetch_existing<CVTThread>(thread)->messages()) {
                for (auto& f : m->folders()) out.insert(f->gmailLabelId().value_or(""));
            }
            out.erase("UNREAD");
            out.erase("STARRED");
            return out;
        });
    }
    bool thread_unread(const os::ObjectID& thread) {
        return env.write([&](os::Transaction& t) {
            for (auto& m : t.fetch_existing<CVTThread>(thread)->messages()) {
                if (m->unread() == 1) return true;
            }
            return false;
        });
    }
    int opened(const os::ObjectID& thread) {
        return env.write([&](os::Transaction& t) {
            int most = 0;
            for (auto& m : t.fetch_existing<CVTThread>(thread)->messages()) most = std::max<int>(most, m->opened());
            return most;
        });
    }
    // Whether Gmail holds a message of the stored thread with the label.
    bool gmail_has(const std::string& mail, const os::ObjectID& thread, const std::string& label) {
        auto ids = env.write([&](os::Transaction& t) {
            std::vector<std::string> out;
            for (auto& m : t.fetch_existing<CVTThread>(thread)->messages()) out.push_back(m->gmailMessageId().value_or(""));
            return out;
        });
        for (const auto& id : ids) {
            auto labels = test::sync_peer().message_labels(mail, id);
            if (std::find(labels.begin(), labels.end(), label) != labels.end()) return true;
        }
        return false;
    }
    int label_gets(const std::string& mail) {
        int n = 0;
        for (const auto& r : test::sync_peer().requests()) n += r.account == mail && r.method == "GET" && r.path.starts_with("/gmail/v1/users/me/labels/");
        return n;
    }
    // The answer to the call on one thread (or message) inside the next batches. A server error asking for a
    // wait longer than the request layer waits for is not sent again by it: the record's outcome comes at once.
    void script(const std::string& id, int status, bool message = false, bool at_once = false) {
        testpeer::Fault fault;
        fault.path_regex = std::string("^/gmail/v1/users/me/") + (message ? "messages/" : "threads/") + id + "(/(modify|trash))?$";
        fault.status = status;
        // The request layer's own tries of a failing call come at once (its back-off is not what these tests
        // are about), or, at_once, not at all.
        fault.retry_after_seconds = at_once ? 3600 : 0;
        test::sync_peer().inject_fault(fault);
    }

    // What commands told the user, through the error presenter the interface would install.
    class ToldUser {
    public:
        explicit ToldUser(test::SyncTestEnvironment& env) : env_(env) {
            env.services->hooks<CVTAccountsHooks>().show_error = [this](const CVTError& error) {
                std::lock_guard lock(mutex_);
                texts_.push_back(error.localized_description());
            };
        }
        ~ToldUser() { env_.services->hooks<CVTAccountsHooks>().show_error = nullptr; }
        ToldUser(const ToldUser&) = delete;
        ToldUser& operator=(const ToldUser&) = delete;
        std::vector<std::string> texts() const {
            std::lock_guard lock(mutex_);
            return texts_;
        }

    private:
        test::SyncTestEnvironment& env_;
        mutable std::mutex mutex_;
        std::vector<std::string> texts_;
    };

    test::SyncTestEnvironment env;
    std::map<std::int64_t, std::string> mails;
    ToldUser told{env};
};

}  // namespace
