// Commands from the action manager to Gmail and back: records with their local effect, the Gmail batch with
// per-item answers scripted at the test server, the store repeating what Gmail did, the counters asked again
// and the outcome written on the records and their parents.
#include <condition_variable>
#include <mutex>
#include <tuple>

#include "ActionRoadFixture.h"
#include "Platform/Foundation/OperationQueue.h"

namespace {

TEST_F(ActionRoad, EveryKindChangesGmailThenTheStoreAndBatchItemAnswersDecideTheOutcome) {
    struct Case {
        const char* name;
        cvt_action_type kind;
        int second_item;  // the scripted answer to the second item's call: 200, 404 or 500
        bool label_add = false, label_remove = false;
        int first_item = 200;
        bool messages = false;  // the command names the threads' messages instead of the threads
        std::optional<cvt_action_type> before{};  // given first, from the inbox
        const char* from = "INBOX";               // the folder selected when the command is given
    } cases[] = {
        {"archive", cvt_action_type::archive, 200},
        {"archive, one thread gone", cvt_action_type::archive, 404},
        {"archive, one server error", cvt_action_type::archive, 500},
        {.name = "archive, one gone and one server error", .kind = cvt_action_type::archive, .second_item = 500,
         .first_item = 404},
        {"trash", cvt_action_type::trash, 404},
        {"trash, one server error", cvt_action_type::trash, 500},
        {"delete", cvt_action_type::delete_, 200},
        {"delete, one server error", cvt_action_type::delete_, 500},
        {"spam", cvt_action_type::mark_as_spam, 200},
        {.name = "not spam", .kind = cvt_action_type::mark_as_unspam, .second_item = 200,
         .before = cvt_action_type::mark_as_spam, .from = "SPAM"},
        {.name = "to the inbox from spam", .kind = cvt_action_type::move_to_inbox, .second_item = 404,
         .before = cvt_action_type::mark_as_spam, .from = "SPAM"},
        {.name = "to the inbox from all mail", .kind = cvt_action_type::move_to_inbox, .second_item = 200,
         .before = cvt_action_type::archive, .from = "ALL MAIL"},
        {"read", cvt_action_type::mark_as_read, 404},
        {"unread", cvt_action_type::mark_as_unread, 200},
        {"star", cvt_action_type::mark_as_starred, 200},
        {"unstar", cvt_action_type::mark_as_unstarred, 500},
        {"label added", cvt_action_type::modify_label, 200, true},
        {"label removed", cvt_action_type::modify_label, 404, false, true},
        {"move", cvt_action_type::move_to, 200, true, true},
        {.name = "messages archived", .kind = cvt_action_type::archive, .second_item = 404, .messages = true},
        {.name = "messages read, one gone and one server error", .kind = cvt_action_type::mark_as_read,
         .second_item = 404, .first_item = 500, .messages = true},
        {.name = "messages starred", .kind = cvt_action_type::mark_as_starred, .second_item = 200, .messages = true},
        {.name = "messages trashed", .kind = cvt_action_type::trash, .second_item = 200, .messages = true},
        {.name = "messages deleted", .kind = cvt_action_type::delete_, .second_item = 200, .messages = true},
        {"open", cvt_action_type::open_message, 200},
    };
    auto account = mailbox(static_cast<int>(std::size(cases)) * 2);
    auto inbox = folder_id(account, "INBOX");
    auto all = threads(account);
    auto mail = mails[account.row];
    std::size_t next = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        select(inbox);
        // Two threads of which the first is labelled Work (threads come two by two in creation order).
        std::vector<std::shared_ptr<CVTThread>> pair{all[next], all[next + 1]};
        next += 2;
        std::vector<std::string> ids{*pair[0]->gmailThreadId(), *pair[1]->gmailThreadId()};
        if (c.before) {
            CVTActionArguments first;
            first.threads = pair;
            ASSERT_FALSE(command(*c.before, first));
        }
        select(folder_id(account, c.from));
        // In message mode the items are the threads' messages and the first message of each thread is scripted.
        std::vector<std::shared_ptr<CVTMessage>> messages;
        std::vector<std::string> scripted = ids;
        if (c.messages) {
            scripted.clear();
            for (auto& thread : pair) {
                auto own = env.main_record<CVTThread>(thread->object_id())->messages();
                std::sort(own.begin(), own.end(), [](auto& a, auto& b) { return a->object_id() < b->object_id(); });
                scripted.push_back(*own.front()->gmailMessageId());
                messages.insert(messages.end(), own.begin(), own.end());
            }
        }
        int answers[] = {c.first_item, c.second_item};
        for (int i = 0; i < 2; ++i) {
            if (answers[i] != 200) script(scripted[i], answers[i], c.messages);
        }
        bool fails = c.first_item == 500 || c.second_item == 500;
        auto before = stored_labels(pair[0]->object_id());
        std::vector<bool> unread{thread_unread(pair[0]->object_id()), thread_unread(pair[1]->object_id())};

        CVTActionArguments arguments;
        if (c.messages) {
            arguments.messages = messages;
        } else {
            arguments.threads = pair;
        }
        std::optional<CVTError> error;
        if (c.label_add || c.label_remove) {
            auto info = std::make_shared<CVTRunActionInfo>(env.main_record<CVTFolder>(inbox));
            info->action_type = c.kind;
            info->threads = pair;
            std::string work_label;
            for (auto& f : env.main_record(account)->folders()) {
                if (f->name() == "Work") work_label = *f->gmailLabelId();
            }
            auto work_folder = env.main_record<CVTFolder>(folder_id(account, work_label));
            if (c.label_add) info->folders_add = std::vector{work_folder};
            if (c.label_remove) info->folders_remove = std::vector{c.kind == cvt_action_type::move_to ? env.main_record<CVTFolder>(inbox) : work_folder};
            std::atomic<bool> done{false};
            info->block = [&](std::optional<CVTError> e) { error = e; done = true; };
            CVTActionManager::shared().run_action_info(info);
            ASSERT_TRUE(main_queue::spin_until([&] { return done.load(); }, 60s));
        } else {
            error = command(c.kind, std::move(arguments));
        }
        EXPECT_FALSE(error) << error->text();  // the run itself never fails for an action's failure
        test::sync_peer().clear_faults();

        auto results = outcomes(account, std::string(raw_value(c.kind)));
        ASSERT_FALSE(results.empty());
        const auto& main = results.back();
        if (fails) {
            EXPECT_EQ(main.run_state, static_cast<std::int16_t>(state::failed));
            EXPECT_TRUE(main.error.has_value());
            // A server error leaves the outcome open: alone or in a group (behind a mark-as-read of unread mail)
            // the record waits for the retry round, and the rows it takes out of the inbox stay hidden.
            EXPECT_EQ(main.no_run, 0);
            bool leaves_inbox = c.kind == cvt_action_type::archive || c.kind == cvt_action_type::trash;
            if (c.kind != cvt_action_type::delete_) {
                EXPECT_EQ(row_hidden(pair[0]->object_id(), inbox), std::optional<bool>(leaves_inbox && !c.messages));
            }
            // Nothing of the failed change is in the store (read and star were applied when the command was given).
            EXPECT_EQ(stored_labels(pair[0]->object_id()), before);
        } else {
            EXPECT_EQ(main.run_state, static_cast<std::int16_t>(state::done));
            if (c.kind == cvt_action_type::delete_) {
                EXPECT_FALSE(env.write([&](os::Transaction& t) { return t.fetch_existing<CVTThread>(pair[0]->object_id()) != nullptr; }));
                auto left = test::sync_peer().message_ids(mail);
                EXPECT_EQ(left.size() % 2, 0u);
            } else {
                if (c.kind == cvt_action_type::open_message) {
                    // The open marks the unread thread read through a command of its own, which it does not wait for.
                    for (int i = 0; i < 2; ++i) {
                        if (!unread[i]) continue;
                        EXPECT_TRUE(main_queue::spin_until([&] { return !gmail_has(mail, pair[i]->object_id(), "UNREAD") && !thread_unread(pair[i]->object_id()); }, 60s));
                        EXPECT_EQ(opened(pair[i]->object_id()), 1);
                    }
                    EXPECT_TRUE(main_queue::spin_until([&] {
                        auto reads = outcomes(account, "action_mark_as_read");
                        return !reads.empty() && reads.back().run_state == static_cast<std::int16_t>(state::done);
                    }, 60s));
                }
                // An item answered 404 is changed in the store only: Gmail, scripted, still has it as it was.
                expect_store_follows_gmail(account, ids[0]);
                if (c.second_item == 200) expect_store_follows_gmail(account, ids[1]);
            }
            if (c.kind == cvt_action_type::move_to_inbox) {
                auto labels = stored_labels(pair[0]->object_id());
                EXPECT_TRUE(labels.contains("INBOX"));
                EXPECT_FALSE(labels.contains("SPAM"));
            }
        }
    }
}

TEST_F(ActionRoad, CountersAreAskedAgainExceptAfterReadAndUnread) {
    auto account = mailbox(2);
    auto mail = mails[account.row];
    select(folder_id(account, "INBOX"));
    auto all = threads(account);
    test::sync_peer().clear_requests();
    CVTActionArguments read;
    read.threads = std::vector{all[1]};
    ASSERT_FALSE(command(cvt_action_type::mark_as_read, read));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(label_gets(mail), 0);
    CVTActionArguments archive;
    archive.threads = std::vector{all[0]};
    ASSERT_FALSE(command(cvt_action_type::archive, archive));
    EXPECT_TRUE(main_queue::spin_until([&] { return label_gets(mail) >= 1; }, 20s));
}

TEST_F(ActionRoad, LocalEffectComesBeforeGmailAnswers) {
    auto account = mailbox(2);
    auto inbox = folder_id(account, "INBOX");
    auto unread = env.folder_shadow(account, "UNREAD")->folder;
    select(inbox);
    auto all = threads(account);
    auto mail = mails[account.row];
    testpeer::Fault hold;
    hold.path_prefix = "/batch";
    hold.delay = 1500ms;
    test::sync_peer().inject_fault(hold);

    std::atomic<bool> recorded{false}, done{false};
    CVTActionArguments archive;
    archive.threads = std::vector{all[0]};
    archive.local_block = [&] { recorded = true; };
    archive.block = [&](std::optional<CVTError>) { done = true; };
    CVTActionManager::shared().run_action(cvt_action_type::archive, archive);
    CVTActionArguments read;
    read.threads = std::vector{all[1]};
    CVTActionManager::shared().run_action(cvt_action_type::mark_as_read, read);
    ASSERT_TRUE(main_queue::spin_until([&] { return recorded.load(); }, 10s));
    // Gmail still holds both threads as they were, while the store shows the change.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(done.load());
    auto first = test::sync_peer().message_labels(mail, env.write([&](os::Transaction& t) {
        return *t.fetch_existing<CVTThread>(all[0]->object_id())->messages().front()->gmailMessageId();
    }));
    EXPECT_NE(std::find(first.begin(), first.end(), "INBOX"), first.end());
    EXPECT_EQ(row_hidden(all[0]->object_id(), inbox), std::optional<bool>(true));
    EXPECT_TRUE(main_queue::spin_until([&] {
        return env.write([&](os::Transaction& t) {
            for (auto& m : t.fetch_existing<CVTThread>(all[1]->object_id())->messages()) {
                if (m->unread() != 0) return false;
                for (auto& f : m->folders()) if (f->object_id() == unread) return false;
            }
            return true;
        });
    }, 5s));
    ASSERT_TRUE(main_queue::spin_until([&] { return done.load(); }, 30s));
    test::sync_peer().clear_faults();
    expect_store_follows_gmail(account, *all[0]->gmailThreadId());
}

TEST_F(ActionRoad, TwoAccountsOfTheUnifiedViewSplitIntoGroupsOfTenAndTheOutcomeClimbs) {
    auto first = mailbox(12);
    auto second = mailbox(1);
    auto unified = env.unified();
    os::ObjectID unified_inbox;
    env.write([&](os::Transaction& t) {
        for (auto& f : t.fetch_existing<CVTAccount>(unified)->folders()) {
            if (f->folderType_case() == folder_type::inbox) unified_inbox = f->object_id();
        }
    });
    select(unified_inbox);
    auto selection = threads(first);
    for (auto& thread : threads(second)) selection.push_back(thread);
    // One thread of the first account fails on Gmail: its group fails, and so does the parent of both.
    script(*selection[11]->gmailThreadId(), 500);
    CVTActionArguments arguments;
    arguments.threads = selection;
    ASSERT_FALSE(command(cvt_action_type::archive, arguments));
    test::sync_peer().clear_faults();

    env.write([&](os::Transaction& t) {
        std::vector<std::shared_ptr<CVTAction>> parents;
        for (auto& a : t.fetch_all<CVTAction>(os::fetch_of<CVTAction>().where(CVTAction::k_action_account_group == 1))) {
            if (!a->parent_action()) parents.push_back(a);
        }
        ASSERT_EQ(parents.size(), 1u);
        auto parent = parents.front();
        EXPECT_EQ(parent->action_run_state(), static_cast<std::int16_t>(state::failed));
        ASSERT_EQ(parent->sub_actions().size(), 2u);
        for (auto& slice : parent->sub_actions()) {
            bool first_account = slice->action_account()->object_id() == first;
            if (first_account) {
                // Ten and two threads, each group behind a mark-as-read of its unread threads.
                EXPECT_EQ(slice->action_type(), "action_group");
                EXPECT_EQ(slice->action_run_state(), static_cast<std::int16_t>(state::failed));
                std::multiset<std::size_t> sizes;
                for (auto& record : slice->sub_actions()) {
                    if (record->action_type() == "action_archive") sizes.insert(record->action_threads_count());
                    EXPECT_EQ(record->action_current_folder()->account()->object_id(), first);
                }
                EXPECT_EQ(sizes, (std::multiset<std::size_t>{10, 2}));
                EXPECT_EQ(slice->sub_actions().size(), 4u);
            } else {
                EXPECT_EQ(slice->action_type(), "action_archive");
                EXPECT_EQ(slice->action_run_state(), static_cast<std::int16_t>(state::done));
            }
        }
    });
    expect_store_follows_gmail(second, *threads(second)[0]->gmailThreadId());
    expect_store_follows_gmail(first, *selection[0]->gmailThreadId());
}

// Label... and Move To... from All Accounts name a folder of the first thread's account (the current folder as
// that account's folder of its kind): each account's threads get that account's own label of the same path,
// whose Gmail id differs, an account without it is left alone and the user told, and a label change over
// several accounts is one undo step, as over one.
TEST_F(ActionRoad, LabelAndMoveFromAllAccountsUseEachAccountsOwnLabelOfThePath) {
    struct Box {
        os::ObjectID account;
        std::string mail, work, other;
        std::vector<std::shared_ptr<CVTThread>> threads;  // thread i of the mailbox, read when i is even
    };
    std::vector<Box> boxes;
    for (auto labels : {std::vector<std::string>{"Work"}, {"Other", "Work"}, {"Other"}}) {
        Box box;
        box.account = mailbox(3, labels);
        box.mail = mails[box.account.row];
        box.work = label_id(box.account, "Work");
        box.other = label_id(box.account, "Other");
        box.threads = threads_in_order(box.account);
        boxes.push_back(box);
    }
    ASSERT_NE(boxes[0].work, boxes[1].work);
    ASSERT_EQ(boxes[0].work, boxes[1].other);  // the first account's Work id names Other in the second
    ASSERT_TRUE(boxes[2].work.empty());
    auto unified = env.unified();
    for (auto& f : env.main_record(unified)->folders()) {
        if (f->folderType_case() == folder_type::inbox) select(f->object_id());
    }
    auto undo = std::make_shared<UndoManager>();
    CVTActionManager::shared().undoManager = undo;
    auto first_inbox = env.main_record<CVTFolder>(folder_id(boxes[0].account, "INBOX"));
    auto first_work = env.main_record<CVTFolder>(folder_id(boxes[0].account, boxes[0].work));
    auto settled = [&] {
        return env.write([&](os::Transaction& t) {
            return std::ranges::all_of(t.fetch_all<CVTAction>(os::fetch_of<CVTAction>()), [](auto& a) {
                return a->action_run_state() == static_cast<std::int16_t>(state::done);
            });
        });
    };
    // Gmail's labels of thread i in each account, as (has its own Work, has Other, in the inbox).
    auto labels_of = [&](std::size_t i) {
        std::vector<std::tuple<bool, bool, bool>> out;
        for (auto& box : boxes) {
            auto id = box.threads[i]->object_id();
            out.emplace_back(!box.work.empty() && gmail_has(box.mail, id, box.work), gmail_has(box.mail, id, box.other),
                             gmail_has(box.mail, id, "INBOX"));
        }
        return out;
    };
    using Labels = std::vector<std::tuple<bool, bool, bool>>;

    struct Case {
        const char* name;
        cvt_action_type kind;
        std::size_t thread;
        Labels after;
        std::size_t steps;  // undo steps it registers: a move has none, alone or over several accounts
    } cases[] = {
        {"label", cvt_action_type::modify_label, 1, {{true, false, true}, {true, false, true}, {false, false, true}}, 1},
        {"move", cvt_action_type::move_to, 2, {{true, false, false}, {true, false, false}, {false, false, true}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(labels_of(c.thread), (Labels{{false, false, true}, {false, false, true}, {false, false, true}}));
        auto steps = undo->undo_count();
        auto before = told.texts().size();
        // As the menu gives it from All Accounts.
        auto info = std::make_shared<CVTRunActionInfo>(first_inbox);
        info->action_type = c.kind;
        info->threads = std::vector{boxes[0].threads[c.thread], boxes[1].threads[c.thread], boxes[2].threads[c.thread]};
        info->folders_add = std::vector{first_work};
        if (c.kind == cvt_action_type::move_to) info->folders_remove = std::vector{first_inbox};
        std::atomic<bool> done{false};
        info->block = [&](std::optional<CVTError> e) {
            EXPECT_FALSE(e) << e->text();
            done = true;
        };
        CVTActionManager::shared().run_action_info(info);
        ASSERT_TRUE(main_queue::spin_until([&] { return done.load() && settled(); }, 60s));
        EXPECT_EQ(labels_of(c.thread), c.after);
        for (auto& box : boxes) expect_store_follows_gmail(box.account, *box.threads[c.thread]->gmailThreadId());
        auto now = told.texts();
        ASSERT_EQ(now.size(), before + 1);
        EXPECT_NE(now.back().find(boxes[2].mail + " has no \"Work\""), std::string::npos) << now.back();
        main_queue::spin_until([&] { return undo->undo_count() == steps + c.steps; }, 5s);
        EXPECT_EQ(undo->undo_count(), steps + c.steps);
        if (c.steps == 0) continue;
        EXPECT_EQ(undo->undo_action_name(), CVTActionUtility::ui_info(c.kind)->name);
        undo->undo();
        ASSERT_TRUE(main_queue::spin_until([&] {
            return labels_of(c.thread) == Labels{{false, false, true}, {false, false, true}, {false, false, true}} && settled();
        }, 60s));
        for (auto& box : boxes) expect_store_follows_gmail(box.account, *box.threads[c.thread]->gmailThreadId());
    }
    CVTActionManager::shared().undoManager = nullptr;
}

TEST_F(ActionRoad, ACommandWhoseRecordsCannotBeWrittenTellsItsCaller) {
    auto account = mailbox(1);
    select(folder_id(account, "INBOX"));
    auto error = command(cvt_action_type::archive, CVTActionArguments{});
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, CVTError(action_error::missing_threads_messages));
    CVTAccountManager::shared()->my_selected_folder = nullptr;
    error = command(cvt_action_type::archive, CVTActionArguments{});
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, CVTError(action_error::missing_selected_folder));
}

}  // namespace

namespace {

// Undo and redo store new records, the inverse and the same change again, and run them against Gmail; each
// step is filed on the other stack once its record exists, and an open registers no step.
TEST_F(ActionRoad, UndoThenRedoOfArchiveLabelStarAndReadReachGmailAndTheStore) {
    auto account = mailbox(8);  // the odd threads unread, threads 0, 3 and 6 labelled Work
    auto mail = mails[account.row];
    auto inbox = folder_id(account, "INBOX");
    select(inbox);
    auto all = threads(account);
    // Gmail's ids grow with the order the messages came in: all[i] is thread i.
    std::ranges::sort(all, {}, [](auto& t) { return *t->gmailThreadId(); });
    std::string work;
    for (auto& f : env.main_record(account)->folders()) {
        if (f->name() == "Work") work = *f->gmailLabelId();
    }
    auto undo = std::make_shared<UndoManager>();
    CVTActionManager::shared().undoManager = undo;
    auto settled = [&] {
        return env.write([&](os::Transaction& t) {
            return std::ranges::all_of(t.fetch_existing<CVTAccount>(account)->actions(), [](auto& a) {
                return a->action_run_state() == static_cast<std::int16_t>(state::done);
            });
        });
    };
    struct Case {
        const char* name;
        cvt_action_type kind;
        std::vector<int> threads;
        std::string label;  // the Gmail label the command changes
        bool adds;
        std::string step;   // the undo step's name
    } cases[] = {
        // A read and an unread thread: a group of a mark-as-read and the archive, one step named after the archive.
        {"archive", cvt_action_type::archive, {0, 1}, "INBOX", false, CVTActionUtility::ui_info(cvt_action_type::archive)->name},
        {"label", cvt_action_type::modify_label, {2, 4}, work, true, CVTActionUtility::ui_info(cvt_action_type::modify_label)->name},
        {"star", cvt_action_type::mark_as_starred, {5}, "STARRED", true, CVTActionUtility::ui_info(cvt_action_type::mark_as_starred)->name},
        {"read", cvt_action_type::mark_as_read, {7}, "UNREAD", false, CVTActionUtility::ui_info(cvt_action_type::mark_as_read)->name},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<CVTThread>> chosen;
        for (int i : c.threads) chosen.push_back(all[static_cast<std::size_t>(i)]);
        std::vector<bool> unread;
        for (auto& thread : chosen) unread.push_back(gmail_has(mail, thread->object_id(), "UNREAD"));
        // Gmail and the store as the command (changed true) or its undo left them. Gmail is read first: a store
        // read before it could miss an action whose record appeared and whose request went in between.
        auto reached = [&](bool changed) {
            return main_queue::spin_until([&] {
                for (auto& thread : chosen) {
                    if (gmail_has(mail, thread->object_id(), c.label) != (changed == c.adds)) return false;
                }
                return settled();
            }, 60s);
        };
        auto follows = [&] {
            auto failed = env.write([&](os::Transaction& t) {
                std::vector<std::string> out;
                for (auto& a : t.fetch_existing<CVTAccount>(account)->actions()) {
                    if (a->action_run_state() != static_cast<std::int16_t>(state::done)) {
                        out.push_back(a->action_type().value_or("") + " state " + std::to_string(a->action_run_state()) +
                                      " undo " + std::to_string(a->action_is_undo()) + " redo " +
                                      std::to_string(a->action_is_redo()) + " " + a->action_error().value_or(""));
                    }
                }
                return out;
            });
            EXPECT_EQ(failed, std::vector<std::string>{});
            for (auto& thread : chosen) expect_store_follows_gmail(account, *thread->gmailThreadId());
        };
        auto steps = undo->undo_count();
        if (c.kind == cvt_action_type::modify_label) {
            ASSERT_FALSE(add_label(inbox, chosen, folder_id(account, work)));
        } else {
            CVTActionArguments arguments;
            arguments.threads = chosen;
            ASSERT_FALSE(command(c.kind, arguments));
        }
        ASSERT_TRUE(reached(true));
        follows();
        ASSERT_TRUE(main_queue::spin_until([&] { return undo->undo_count() == steps + 1; }, 60s));
        EXPECT_EQ(undo->undo_action_name(), c.step);
        // Opening a thread (unread the first time: the open marks it read) is no step of its own: undo still
        // takes back the command.
        CVTActionArguments open;
        open.threads = std::vector{all[3]};
        ASSERT_FALSE(command(cvt_action_type::open_message, open));
        ASSERT_TRUE(main_queue::spin_until([&] { return !gmail_has(mail, all[3]->object_id(), "UNREAD") && settled(); }, 60s));
        EXPECT_EQ(undo->undo_count(), steps + 1);

        undo->undo();
        ASSERT_TRUE(reached(false));
        ASSERT_TRUE(main_queue::spin_until([&] { return undo->can_redo(); }, 60s));
        EXPECT_EQ(undo->redo_action_name(), c.step);
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            EXPECT_EQ(gmail_has(mail, chosen[i]->object_id(), "UNREAD"), unread[i]);
        }
        follows();

        undo->redo();
        ASSERT_TRUE(reached(true));
        ASSERT_TRUE(main_queue::spin_until([&] { return undo->undo_count() == steps + 1; }, 60s));
        EXPECT_EQ(undo->undo_action_name(), c.step);
        EXPECT_FALSE(undo->can_redo());
        follows();
    }

    // An undo that makes nothing (its record was deleted meanwhile) leaves nothing to redo.
    CVTActionArguments star;
    star.threads = std::vector{all[6]};
    ASSERT_FALSE(command(cvt_action_type::mark_as_starred, star));
    ASSERT_TRUE(main_queue::spin_until([&] { return gmail_has(mail, all[6]->object_id(), "STARRED") && settled(); }, 60s));
    ASSERT_TRUE(main_queue::spin_until([&] { return undo->undo_action_name() == cases[2].step; }, 60s));
    env.write([](os::Transaction& t) {
        for (auto& a : t.fetch_all<CVTAction>(os::fetch_of<CVTAction>())) t.remove(a);
    });
    undo->undo();
    CVTActionManager::shared().action_local_queue.wait_until_all_finished();
    std::atomic<bool> after{false};
    main_queue::async([&] { after = true; });  // behind anything the undo's end queued for the main thread
    ASSERT_TRUE(main_queue::spin_until([&] { return after.load(); }, 60s));
    EXPECT_FALSE(undo->can_redo());
    CVTActionManager::shared().undoManager = nullptr;
}

// Gmail puts no label on a draft and refuses a conversation's change that would touch one: a command on a
// conversation that holds the user's unsent reply changes its other messages, leaves the draft a draft, ends
// without failure, and its undo puts the same messages back.
TEST_F(ActionRoad, ACommandOnAConversationHoldingADraftChangesItsOtherMessagesAndLeavesTheDraft) {
    auto account = mailbox(3, {"Work", "Later"}, true);
    auto mail = mails[account.row];
    auto inbox = folder_id(account, "INBOX");
    select(inbox);
    auto all = threads_in_order(account);
    auto later = label_id(account, "Later");
    auto undo = std::make_shared<UndoManager>();
    CVTActionManager::shared().undoManager = undo;
    auto settled = [&] {
        return env.write([&](os::Transaction& t) {
            return std::ranges::all_of(t.fetch_existing<CVTAccount>(account)->actions(), [](auto& a) {
                auto run = a->action_run_state();
                return run == static_cast<std::int16_t>(state::done) || run == static_cast<std::int16_t>(state::failed);
            });
        });
    };
    auto not_done = [&] {
        return env.write([&](os::Transaction& t) {
            std::vector<std::string> out;
            for (auto& a : t.fetch_existing<CVTAccount>(account)->actions()) {
                if (a->action_run_state() != static_cast<std::int16_t>(state::done)) {
                    out.push_back(a->action_type().value_or("") + " " + a->action_error().value_or(""));
                }
            }
            return out;
        });
    };
    struct Case {
        const char* name;
        cvt_action_type kind;
        std::string label;
        bool adds;
    } cases[] = {
        {"archive", cvt_action_type::archive, "INBOX", false},
        {"star", cvt_action_type::mark_as_starred, "STARRED", true},
        {"label", cvt_action_type::modify_label, later, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        auto thread = all[i];
        // The Gmail ids of the conversation's messages: the two received ones and the draft.
        auto [received, drafts] = env.write([&](os::Transaction& t) {
            std::vector<std::string> in, draft;
            for (auto& m : t.fetch_existing<CVTThread>(thread->object_id())->messages()) {
                auto id = m->gmailMessageId().value_or("");
                auto labels = test::sync_peer().message_labels(mail, id);
                (std::ranges::find(labels, "DRAFT") != labels.end() ? draft : in).push_back(id);
            }
            return std::pair{in, draft};
        });
        ASSERT_EQ(received.size(), 2u);
        ASSERT_EQ(drafts.size(), 1u) << "the draft is not in the stored conversation";
        auto expect_gmail = [&](bool changed) {
            for (const auto& id : received) {
                auto labels = test::sync_peer().message_labels(mail, id);
                EXPECT_EQ(std::ranges::find(labels, c.label) != labels.end(), changed == c.adds) << id;
            }
            EXPECT_EQ(test::sync_peer().message_labels(mail, drafts[0]), std::vector<std::string>{"DRAFT"});
        };
        auto steps = undo->undo_count();
        if (c.kind == cvt_action_type::modify_label) {
            ASSERT_FALSE(add_label(inbox, std::vector{thread}, folder_id(account, later)));
        } else {
            CVTActionArguments arguments;
            arguments.threads = std::vector{thread};
            ASSERT_FALSE(command(c.kind, arguments));
        }
        ASSERT_TRUE(main_queue::spin_until(settled, 60s));
        EXPECT_EQ(not_done(), std::vector<std::string>{});
        expect_gmail(true);
        expect_store_follows_gmail(account, *thread->gmailThreadId());

        ASSERT_TRUE(main_queue::spin_until([&] { return undo->undo_count() == steps + 1; }, 60s));
        undo->undo();
        ASSERT_TRUE(main_queue::spin_until([&] { return undo->can_redo() && settled(); }, 60s));
        EXPECT_EQ(not_done(), std::vector<std::string>{});
        expect_gmail(false);
        expect_store_follows_gmail(account, *thread->gmailThreadId());
    }
    CVTActionManager::shared().undoManager = nullptr;
}

}  // namespace

namespace {

// The network as the test sets it; the test is the retry timer's clock and calls its rounds itself.
class HandSwitchedNetwork : public ReachabilityWatcher {
public:
    explicit HandSwitchedNetwork(std::atomic<bool>& reachable) : reachable_(reachable) {}
    bool is_reachable() const override { return reachable_; }
    void start(Handler) override {}
    void stop() override {}

private:
    std::atomic<bool>& reachable_;
};

// A failed group runs again at each round while the network is there: with Gmail failing it five times, then
// given up with its rows shown again; with Gmail answering, once, to the end.
TEST_F(ActionRoad, RetryRoundsRunFailedGroupsUntilTheyPassOrSpendTheirFiveRounds) {
    auto account = mailbox(4);
    auto mail = mails[account.row];
    auto inbox = folder_id(account, "INBOX");
    select(inbox);
    auto all = threads(account);
    std::atomic<bool> online{true};
    CVTReachability reachability(std::make_unique<HandSwitchedNetwork>(online));
    auto manager = std::make_shared<CVTActionManager>(reachability);

    // Archives a read and an unread thread (a group: the mark-as-read, then the archive) and gives its top record.
    auto archive = [&](std::vector<std::shared_ptr<CVTThread>> pair) {
        auto info = std::make_shared<CVTRunActionInfo>(env.main_record<CVTFolder>(inbox));
        info->action_type = cvt_action_type::archive;
        info->threads = pair;
        std::atomic<bool> done{false};
        info->block = [&](std::optional<CVTError> e) {
            EXPECT_FALSE(e);
            done = true;
        };
        manager->run_action_info(info);
        EXPECT_TRUE(main_queue::spin_until([&] { return done.load(); }, 60s));
        return env.write([&](os::Transaction& t) {
            auto tops = t.fetch_all<CVTAction>(os::fetch_of<CVTAction>().where(CVTAction::k_action_has_parent == 0));
            std::erase_if(tops, [](auto& a) { return a->action_type() != "action_group"; });
            std::sort(tops.begin(), tops.end(), [](auto& a, auto& b) { return a->object_id() < b->object_id(); });
            return tops.back()->object_id();
        });
    };
    struct Group {
        std::int16_t state, retry, archive_retry, archive_no_run;
        bool settled = true;  // none of its records is still waiting or running
    };
    auto group = [&](const os::ObjectID& id) {
        return env.write([&](os::Transaction& t) {
            auto top = t.fetch_existing<CVTAction>(id);
            Group g{top->action_run_state(), top->action_retry(), -1, -1};
            for (auto& sub : top->sub_actions()) {
                auto s = sub->action_run_state();
                if (s == static_cast<std::int16_t>(state::running) || s == static_cast<std::int16_t>(state::retryng)) g.settled = false;
                if (sub->action_type() == "action_archive") g.archive_retry = sub->action_retry(), g.archive_no_run = sub->action_no_run();
            }
            return g;
        });
    };
    // One round, as the timer's tick, and its run to the end.
    auto round = [&](const os::ObjectID& id, std::int16_t retry) {
        manager->retry_round();
        return main_queue::spin_until([&] {
            auto g = group(id);
            return g.retry == retry && g.settled &&
                   (g.state == static_cast<std::int16_t>(state::failed) || g.state == static_cast<std::int16_t>(state::done));
        }, 60s);
    };
    auto modify_calls = [&](const std::string& thread_id) {
        int n = 0;
        for (const auto& r : test::sync_peer().requests()) n += r.path == "/gmail/v1/users/me/threads/" + thread_id + "/modify";
        return n;
    };

    script(*all[0]->gmailThreadId(), 500);
    auto failing = archive({all[0], all[1]});
    ASSERT_TRUE(main_queue::spin_until([&] { return group(failing).settled; }, 60s));
    EXPECT_EQ(group(failing).state, static_cast<std::int16_t>(state::failed));
    EXPECT_EQ(row_hidden(all[0]->object_id(), inbox), std::optional<bool>(true));

    // Offline: the tick makes no query and sends nothing.
    online = false;
    int sent = modify_calls(*all[0]->gmailThreadId());
    manager->retry_round();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(group(failing).retry, 0);
    EXPECT_EQ(modify_calls(*all[0]->gmailThreadId()), sent);

    online = true;
    auto told_before = told.texts().size();
    for (std::int16_t i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(round(failing, i));
        // Heard once, when the last round is spent.
        ASSERT_EQ(told.texts().size(), told_before + (i == 5 ? 1 : 0));
        // Sent again (the request layer itself tries a server error a few times).
        auto now_sent = modify_calls(*all[0]->gmailThreadId());
        EXPECT_GT(now_sent, sent);
        sent = now_sent;
        // Only the failed archive reran: the mark-as-read was done in the first run.
        EXPECT_EQ(group(failing).archive_retry, i);
    }
    auto spent = group(failing);
    EXPECT_EQ(spent.archive_no_run, 1);
    auto given_up = told.texts().back();
    EXPECT_EQ(given_up.rfind(CVTActionUtility::ui_info(cvt_action_type::archive)->name + " could not be done on Gmail and was given up: ", 0), 0u)
        << given_up;
    EXPECT_EQ(row_hidden(all[0]->object_id(), inbox), std::optional<bool>(false));
    // A sixth round picks nothing.
    manager->retry_round();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(modify_calls(*all[0]->gmailThreadId()), sent);
    test::sync_peer().clear_faults();

    // Gmail fails once, then answers: the next round completes the group, on Gmail and in the store.
    script(*all[2]->gmailThreadId(), 500);
    auto passing = archive({all[2], all[3]});
    ASSERT_TRUE(main_queue::spin_until([&] { return group(passing).settled; }, 60s));
    EXPECT_EQ(group(passing).state, static_cast<std::int16_t>(state::failed));
    test::sync_peer().clear_faults();
    ASSERT_TRUE(round(passing, 1));
    EXPECT_EQ(group(passing).state, static_cast<std::int16_t>(state::done));
    for (int i : {2, 3}) {
        EXPECT_FALSE(gmail_has(mail, all[i]->object_id(), "INBOX"));
        expect_store_follows_gmail(account, *all[i]->gmailThreadId());
    }
    EXPECT_EQ(row_hidden(all[2]->object_id(), inbox), std::nullopt);  // archived: no inbox row left
    EXPECT_EQ(told.texts().size(), told_before + 1);
}

TEST_F(ActionRoad, ADeleteWhoseAnswerWasLostWaitsForTheRetryRoundWhichLooksBeforeSending) {
    auto account = mailbox(1);
    auto mail = mails[account.row];
    auto inbox = folder_id(account, "INBOX");
    select(inbox);
    auto thread = threads(account).front();
    auto id = *thread->gmailThreadId();
    std::atomic<bool> online{true};
    CVTReachability reachability(std::make_unique<HandSwitchedNetwork>(online));
    auto manager = std::make_shared<CVTActionManager>(reachability);
    auto calls = [&](const std::string& method) {
        int n = 0;
        for (const auto& r : test::sync_peer().requests()) n += r.method == method && r.path == "/gmail/v1/users/me/threads/" + id;
        return n;
    };
    testpeer::Fault lost;
    lost.path_regex = "^/gmail/v1/users/me/threads/" + id + "$";
    lost.method = "DELETE";
    lost.drop_connection = true;
    lost.times = 1;
    test::sync_peer().inject_fault(lost);
    test::sync_peer().clear_requests();

    std::atomic<bool> done{false};
    auto info = std::make_shared<CVTRunActionInfo>(env.main_record<CVTFolder>(inbox));
    info->action_type = cvt_action_type::delete_;
    info->threads = std::vector{thread};
    info->block = [&](std::optional<CVTError>) { done = true; };
    manager->run_action_info(info);
    ASSERT_TRUE(main_queue::spin_until([&] { return done.load(); }, 60s));
    // Not sent again by the request layer, and not given up: the row stays hidden for the round.
    EXPECT_EQ(calls("DELETE"), 1);
    auto first = outcomes(account, "action_delete");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].run_state, static_cast<std::int16_t>(state::failed));
    EXPECT_EQ(first[0].no_run, 0);
    EXPECT_EQ(row_hidden(thread->object_id(), inbox), std::optional<bool>(true));

    manager->retry_round();
    ASSERT_TRUE(main_queue::spin_until([&] {
        return outcomes(account, "action_delete")[0].run_state == static_cast<std::int16_t>(state::done);
    }, 60s));
    // Gmail still had it: looked at once, then deleted once more.
    EXPECT_EQ(calls("GET"), 1);
    EXPECT_EQ(calls("DELETE"), 2);
    EXPECT_TRUE(test::sync_peer().message_ids(mail).empty());
    EXPECT_TRUE(env.write([&](os::Transaction& t) { return t.fetch_existing<CVTThread>(thread->object_id()) == nullptr; }));
}

// A command of one record whose call got no answer (a server error, a dropped connection) may not have reached
// Gmail: it keeps its rounds with its row hidden, as a group would, and the next round carries it out.
TEST_F(ActionRoad, ALoneCommandLeftWithoutAnAnswerWaitsForTheRetryRound) {
    struct Case {
        const char* name;
        int status;
        bool drop;
    } cases[] = {{"server error", 500, false}, {"dropped connection", 0, true}};
    auto account = mailbox(static_cast<int>(std::size(cases)) * 2);
    auto mail = mails[account.row];
    auto inbox = folder_id(account, "INBOX");
    select(inbox);
    auto all = threads_in_order(account);
    std::atomic<bool> online{true};
    CVTReachability reachability(std::make_unique<HandSwitchedNetwork>(online));
    auto manager = std::make_shared<CVTActionManager>(reachability);
    std::size_t next = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto thread = all[next];  // read: the archive is one record
        next += 2;
        testpeer::Fault fault;
        fault.path_regex = "^/gmail/v1/users/me/threads/" + *thread->gmailThreadId() + "/modify$";
        fault.status = c.status;
        fault.retry_after_seconds = 3600;  // not waited for: the request layer gives the call up at once
        fault.drop_connection = c.drop;
        test::sync_peer().inject_fault(fault);
        std::atomic<bool> done{false};
        auto info = std::make_shared<CVTRunActionInfo>(env.main_record<CVTFolder>(inbox));
        info->action_type = cvt_action_type::archive;
        info->threads = std::vector{thread};
        info->block = [&](std::optional<CVTError>) { done = true; };
        manager->run_action_info(info);
        ASSERT_TRUE(main_queue::spin_until([&] { return done.load(); }, 60s));
        auto first = outcomes(account, "action_archive").back();
        EXPECT_FALSE(first.grouped);
        EXPECT_EQ(first.run_state, static_cast<std::int16_t>(state::failed));
        EXPECT_EQ(first.no_run, 0);
        EXPECT_EQ(row_hidden(thread->object_id(), inbox), std::optional<bool>(true));
        EXPECT_TRUE(gmail_has(mail, thread->object_id(), "INBOX"));

        test::sync_peer().clear_faults();
        manager->retry_round();
        ASSERT_TRUE(main_queue::spin_until([&] {
            return outcomes(account, "action_archive").back().run_state == static_cast<std::int16_t>(state::done);
        }, 60s));
        EXPECT_FALSE(gmail_has(mail, thread->object_id(), "INBOX"));
        expect_store_follows_gmail(account, *thread->gmailThreadId());
        EXPECT_EQ(row_hidden(thread->object_id(), inbox), std::nullopt);
    }
}

// An undo is retried like the command it takes back: one that Gmail answers with a server error, alone or as a
// group, waits for the round, which ends it undone on Gmail and in the store; one Gmail refuses is given up and
// the user hears of it, since nothing on screen would show it.
TEST_F(ActionRoad, AnUndoLeftWithoutAnAnswerIsRetriedAndOneGivenUpIsTold) {
    struct Case {
        const char* name;
        std::size_t thread;  // even: read, its archive one record; odd: unread, a group behind a mark-as-read
        int status;
        bool retried;
    } cases[] = {
        {"alone, server error", 0, 500, true},
        {"a group, server error", 1, 500, true},
        {"alone, refused", 2, 400, false},
    };
    auto account = mailbox(static_cast<int>(std::size(cases)));
    auto mail = mails[account.row];
    auto inbox = folder_id(account, "INBOX");
    select(inbox);
    auto all = threads_in_order(account);
    std::atomic<bool> online{true};
    CVTReachability reachability(std::make_unique<HandSwitchedNetwork>(online));
    auto manager = std::make_shared<CVTActionManager>(reachability);
    auto undo = std::make_shared<UndoManager>();
    manager->undoManager = undo;
    // The undo record's top: its run state, whether it is given up, and whether any record of it still runs.
    auto undone = [&] {
        return env.write([&](os::Transaction& t) {
            auto tops = t.fetch_all<CVTAction>(
                os::fetch_of<CVTAction>().where(CVTAction::k_action_has_parent == 0 && CVTAction::k_action_is_undo == 1));
            std::ranges::sort(tops, {}, [](auto& a) { return a->object_id(); });
            std::tuple<std::int16_t, std::int16_t, bool> out{-1, 0, true};
            if (tops.empty()) return out;
            std::vector<std::shared_ptr<CVTAction>> leaves = tops.back()->sub_actions();
            if (leaves.empty()) leaves.push_back(tops.back());
            bool running = false;
            std::int16_t no_run = 1;
            for (auto& leaf : leaves) {
                auto s = leaf->action_run_state();
                running |= s == static_cast<std::int16_t>(state::running) || s == static_cast<std::int16_t>(state::retryng) ||
                           s == static_cast<std::int16_t>(state::created);
                if (s == static_cast<std::int16_t>(state::failed)) no_run = std::min(no_run, leaf->action_no_run());
            }
            return std::tuple{tops.back()->action_run_state(), no_run, running};
        });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto thread = all[c.thread];
        bool unread = gmail_has(mail, thread->object_id(), "UNREAD");
        ASSERT_EQ(unread, c.thread % 2 == 1);
        auto steps = undo->undo_count();
        std::atomic<bool> done{false};
        auto info = std::make_shared<CVTRunActionInfo>(env.main_record<CVTFolder>(inbox));
        info->action_type = cvt_action_type::archive;
        info->threads = std::vector{thread};
        info->block = [&](std::optional<CVTError>) { done = true; };
        manager->run_action_info(info);
        ASSERT_TRUE(main_queue::spin_until([&] { return done.load() && undo->undo_count() == steps + 1; }, 60s));
        ASSERT_FALSE(gmail_has(mail, thread->object_id(), "INBOX"));

        script(*thread->gmailThreadId(), c.status, false, true);
        auto before = told.texts().size();
        undo->undo();
        ASSERT_TRUE(main_queue::spin_until([&] {
            auto [run_state, no_run, running] = undone();
            return run_state == static_cast<std::int16_t>(state::failed) && !running;
        }, 60s));
        test::sync_peer().clear_faults();
        EXPECT_TRUE(main_queue::spin_until([&] { return undo->can_redo(); }, 10s));
        EXPECT_FALSE(gmail_has(mail, thread->object_id(), "INBOX"));
        EXPECT_EQ(std::get<1>(undone()), c.retried ? 0 : 1);
        if (c.retried) {
            manager->retry_round();
            ASSERT_TRUE(main_queue::spin_until([&] {
                return std::get<0>(undone()) == static_cast<std::int16_t>(state::done) && !std::get<2>(undone());
            }, 60s));
            EXPECT_TRUE(gmail_has(mail, thread->object_id(), "INBOX"));
            EXPECT_EQ(gmail_has(mail, thread->object_id(), "UNREAD"), unread);
            expect_store_follows_gmail(account, *thread->gmailThreadId());
            EXPECT_EQ(told.texts().size(), before);
        } else {
            ASSERT_TRUE(main_queue::spin_until([&] { return told.texts().size() == before + 1; }, 10s));
            auto text = told.texts().back();
            EXPECT_NE(text.find("Undo " + CVTActionUtility::ui_info(cvt_action_type::archive)->name), std::string::npos) << text;
            EXPECT_EQ(told.texts().size(), before + 1);
            expect_store_follows_gmail(account, *thread->gmailThreadId());
        }
    }
    manager->undoManager = nullptr;
}

// A command Gmail refuses for good is given up, and the user hears of it once, in words naming it, when its
// last record settles; one that passes, alone or as a group, says nothing. (A group Gmail refuses waits for the
// retry rounds: see the rounds test.)
TEST_F(ActionRoad, ACommandGivenUpOnGmailIsToldOnceByName) {
    struct Case {
        const char* name;
        cvt_action_type kind;
        std::size_t thread;  // even: read, one record; odd: unread, an archive behind a mark-as-read
        bool refused;
    } cases[] = {
        {"star, refused", cvt_action_type::mark_as_starred, 0, true},
        {"archive, refused", cvt_action_type::archive, 2, true},
        {"archive of a group, passes", cvt_action_type::archive, 1, false},
    };
    auto account = mailbox(static_cast<int>(std::size(cases)));
    auto inbox = folder_id(account, "INBOX");
    select(inbox);
    auto all = threads_in_order(account);
    auto settled = [&] {
        return env.write([&](os::Transaction& t) {
            for (auto& a : t.fetch_existing<CVTAccount>(account)->actions()) {
                auto s = a->action_run_state();
                if (s == static_cast<std::int16_t>(state::created) || s == static_cast<std::int16_t>(state::running) ||
                    s == static_cast<std::int16_t>(state::retryng))
                    return false;
            }
            return true;
        });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto thread = all[c.thread];
        if (c.refused) {
            script(*thread->gmailThreadId(), 400, false, true);
            for (auto& m : thread->messages()) script(*m->gmailMessageId(), 400, true, true);
        }
        auto before = told.texts().size();
        CVTActionArguments arguments;
        arguments.threads = std::vector{thread};
        EXPECT_FALSE(command(c.kind, std::move(arguments)));
        ASSERT_TRUE(main_queue::spin_until(settled, 60s));
        if (c.refused) {
            ASSERT_TRUE(main_queue::spin_until([&] { return told.texts().size() > before; }, 10s));
            auto text = told.texts().back();
            auto name = CVTActionUtility::ui_info(c.kind)->name;
            EXPECT_EQ(text.rfind(name + " could not be done on Gmail and was given up: ", 0), 0u) << text;
        }
        // Told as each commit ends, on the store's writer: by the settled read, all of it is in.
        EXPECT_EQ(told.texts().size(), before + (c.refused ? 1 : 0));
        test::sync_peer().clear_faults();
        // A star stays in the store until a refresh brings Gmail's labels back.
        if (c.kind != cvt_action_type::mark_as_starred) expect_store_follows_gmail(account, *thread->gmailThreadId());
    }
}

TEST_F(ActionRoad, ATrashedThreadIsBackInItsLabelListOnceUntrashedAndRefreshed) {
    auto account = mailbox(1);  // thread 0 carries Work
    auto mail = mails[account.row];
    auto inbox = folder_id(account, "INBOX");
    std::string work;
    for (auto& f : env.main_record(account)->folders()) {
        if (f->name() == "Work") work = *f->gmailLabelId();
    }
    auto work_folder = folder_id(account, work);
    select(inbox);
    auto thread = threads(account).front();
    ASSERT_EQ(row_hidden(thread->object_id(), work_folder), std::optional<bool>(false));
    auto listed = [&] {
        bool trashed = env.write([&](os::Transaction& t) { return t.fetch_existing<CVTThread>(thread->object_id())->is_thread_trash() == 1; });
        return !trashed && row_hidden(thread->object_id(), work_folder) == std::optional<bool>(false);
    };

    CVTActionArguments trash;
    trash.threads = std::vector{thread};
    EXPECT_FALSE(command(cvt_action_type::trash, std::move(trash)));
    ASSERT_TRUE(main_queue::spin_until([&] { return outcomes(account, "action_trash").back().run_state == static_cast<std::int16_t>(state::done); }, 60s));
    // Done: nothing hides the row any more; the list leaves it out because the thread is in the trash.
    EXPECT_EQ(row_hidden(thread->object_id(), work_folder), std::optional<bool>(false));
    EXPECT_FALSE(listed());

    // Untrashed elsewhere, then the label refreshed.
    for (auto& m : thread->messages()) test::sync_peer().modify_labels(mail, *m->gmailMessageId(), {}, {"TRASH"});
    auto refresh = make_op<CVTMultiRefreshFolderOperation>();
    refresh->multiple_refresh_info = CVTMultipleRefreshInfo::init(env.folder_shadow(account, work), std::nullopt, nullptr,
                                                                  nullptr, false, false);
    env.run({refresh}, 60s);
    EXPECT_FALSE(refresh->error());
    EXPECT_TRUE(listed());
}

TEST_F(ActionRoad, ARefreshThatReadTheThreadBeforeAnArchiveReachedGmailLeavesItArchived) {
    auto account = mailbox(2);
    auto mail = mails[account.row];
    auto inbox = folder_id(account, "INBOX");
    select(inbox);
    auto thread = threads(account).front();
    // Changed on Gmail, so that the next refresh reads the thread again.
    for (auto& m : thread->messages()) test::sync_peer().modify_labels(mail, *m->gmailMessageId(), {"STARRED"}, {});

    // The refresh's threads.get is answered with the thread still in the inbox, and held until the archive is done.
    std::mutex mutex;
    std::condition_variable changed;
    bool read = false, released = false;
    auto release = [&] {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    };
    testpeer::Fault hold;
    hold.method = "GET";
    hold.path_regex = "^/gmail/v1/users/me/threads/" + *thread->gmailThreadId() + "$";
    hold.times = 1;
    hold.on_applied = [&] {
        std::unique_lock lock(mutex);
        read = true;
        changed.notify_all();
        changed.wait_for(lock, 60s, [&] { return released; });
    };
    test::sync_peer().inject_fault(hold);
    std::shared_ptr<void> always_release(nullptr, [&](void*) { release(); });

    OperationQueue queue("racing refresh", 1);
    auto refresh = make_op<CVTMultiRefreshFolderOperation>();
    refresh->multiple_refresh_info =
        CVTMultipleRefreshInfo::init(env.folder_shadow(account, "INBOX"), std::nullopt, nullptr, nullptr, false, false);
    queue.add_operation(refresh);
    ASSERT_TRUE(main_queue::spin_until([&] {
        std::lock_guard lock(mutex);
        return read;
    }, 30s));

    CVTActionArguments archive;
    archive.threads = std::vector{thread};
    EXPECT_FALSE(command(cvt_action_type::archive, std::move(archive)));
    ASSERT_EQ(outcomes(account, "action_archive").back().run_state, static_cast<std::int16_t>(state::done));
    EXPECT_FALSE(gmail_has(mail, thread->object_id(), "INBOX"));

    release();
    ASSERT_TRUE(main_queue::spin_until([&] { return refresh->is_finished(); }, 60s));
    queue.wait_until_all_finished();
    EXPECT_FALSE(refresh->error()) << refresh->error()->text();
    // The stale answer stored nothing that undoes the archive: no inbox row, and the store follows Gmail.
    EXPECT_EQ(row_hidden(thread->object_id(), inbox), std::nullopt);
    EXPECT_FALSE(stored_labels(thread->object_id()).contains("INBOX"));
    expect_store_follows_gmail(account, *thread->gmailThreadId());
}

}  // namespace
