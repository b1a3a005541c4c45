// The composer's work on its draft through the controller stand-in: saves, finding and deleting the draft
// through action records, and the change of sender.
#include "Accounts/Manager/CVTAccountManager.h"
#include "Actions/Create/CVTActionCreateDataOperation.h"
#include "ComposerControllerStandIn.h"
#include "Drafts/Composer/CVTComposerDraftOperations.h"
#include "Drafts/DraftsInstall.h"
#include "DraftsTestEnvironment.h"
#include "Store/Model/CVTAction.h"

namespace vantor::test {
namespace {

using namespace std::chrono_literals;
using Ops = CVTComposerDraftOperations<ComposerControllerStandIn>;

// The three values by which the tests tell one stored action from another. The defaulted equality
// goes member by member, so a whole list of records can be compared with an expected one in a
// single check.
struct Record {
    std::string kind;
    os::ObjectID draft;
    std::int16_t delete_local;
    bool operator==(const Record&) const = default;
};

// Holds one stored draft and a controller that edits it. The tests call the operations on the
// test's own thread, which plays the main queue, and turn that queue with spin_until until the
// result shows.
struct OperationsEnvironment : DraftsTestEnvironment {
    os::ObjectID draft;
    std::shared_ptr<ComposerControllerStandIn> controller;

    OperationsEnvironment() {
        main_queue::adopt_current_thread();
        drafts::install(Services::current());
        CVTAccountManager::shared()->my_selected_folder = main_record<CVTFolder>(folders["INBOX"]);
        // The draft starts with a Gmail id and the online flag set. A test can then see that a
        // second draft did not inherit them, or take the id away to make a search necessary.
        draft = write([&](os::Transaction& t) {
            auto d = create(t, composer_type::new_message, folders["INBOX"]);
            d->set_draft_gmailMessageId("r-old");
            d->set_draft_is_online(1);
            return d->object_id();
        });
        controller = std::make_shared<ComposerControllerStandIn>(store, main_record<CVTLocalMessage>(draft));
        controller->collect_errors = true;
        // The timer has to run, since tests check that it is running after a change of sender, but
        // its save is empty. The saves a test sees therefore come from the operations it calls
        // itself.
        controller->auto_save = [] {};
        controller->auto_save_timer = controller->start_auto_save();
        controller->auto_save_timer->start();
    }
    ~OperationsEnvironment() {
        // Queued actions finish before the controller and the store go away. The selected folder
        // lives in a shared manager and points at a record of this store, so it is cleared as
        // well.
        CVTActionManager::shared().sender_queue.wait_until_all_finished();
        CVTAccountManager::shared()->my_selected_folder = nullptr;
    }

    // Copies the stored actions into plain values inside the transaction, so the result can be
    // used after the transaction has ended.
    std::vector<Record> records() {
        return write([](os::Transaction& t) {
            std::vector<Record> out;
            for (auto& a : t.fetch_all<CVTAction>(os::fetch_of<CVTAction>())) {
                // A record without a type or a draft yields an empty string or a default id. It
                // then shows up as a mismatch in the comparison instead of ending in a null
                // dereference.
                out.push_back({a->action_type().value_or(""), a->draft() ? a->draft()->object_id() : os::ObjectID{},
                               a->draft_delete_local()});
            }
            // The fetch names no order, so the list is sorted by draft id. Two records of the same
            // draft would have no fixed order between them.
            std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.draft < b.draft; });
            return out;
        });
    }
    // Null once the monitor has been removed, so callers check the result before they use it.
    std::shared_ptr<CVTLocalMessage> monitored() { return controller->draft_monitor ? controller->draft_monitor->object() : nullptr; }
    // Changes the sender and waits until the composer edits again.
    void change_sender(const os::ObjectID& account) {
        Ops::editor_did_change_sender(controller, std::nullopt, main_record<CVTAccount>(account));
        // The flag is false before the change begins, so waiting for false alone could pass at
        // once. The first wait sees it rise and the second sees it fall. A failed assertion here
        // leaves this helper but not the calling test.
        ASSERT_TRUE(main_queue::spin_until([&] { return controller->auto_saving; }, 60s));
        ASSERT_TRUE(main_queue::spin_until([&] { return !controller->auto_saving; }, 60s));
    }
    std::string subject_of(const os::ObjectID& id) { return main_record<CVTLocalMessage>(id)->subject().value_or(""); }
};

TEST(ComposerDraftOperations, ChangingTheSenderTwiceMovesTheTextAndDeletesEachOldDraft) {
    OperationsEnvironment env;
    env.controller->composer_message->subject = "Written for me";
    env.change_sender(env.mine_alias);
    // Kept as its own pointer, because the monitor moves on to a third draft later in the test
    // while this one is still compared.
    auto second = env.monitored();
    ASSERT_TRUE(second);
    EXPECT_NE(second->object_id(), env.draft);
    EXPECT_EQ(env.controller->composer_message->sender->account_shadow->mail, me_alias);
    EXPECT_EQ(second->sender()->mail(), me_alias);
    EXPECT_EQ(env.subject_of(env.draft), "Written for me") << "the text is saved before the change";
    EXPECT_EQ(env.subject_of(second->object_id()), "Written for me");
    // The new draft is not the old one on Gmail.
    EXPECT_EQ(second->draft_gmailMessageId().value_or(""), "");
    // The first draft was set up with "r-old" and 1, so an empty id and 0 show that neither value
    // was carried over.
    EXPECT_EQ(second->draft_is_online(), 0);
    EXPECT_TRUE(env.controller->auto_save_timer && env.controller->auto_save_timer->is_running());

    env.controller->composer_message->subject = "Then for the other account";
    env.change_sender(env.second);
    auto third = env.monitored();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->sender()->mail(), std::string(other));
    EXPECT_EQ(env.subject_of(second->object_id()), "Then for the other account") << "the first change's draft was saved";
    EXPECT_EQ(env.subject_of(third->object_id()), "Then for the other account");

    // The records come back sorted by draft id, so this list expects the first draft's id to sort
    // before the second's.
    const std::vector<Record> expected{{"action_delete_draft", env.draft, 1}, {"action_delete_draft", second->object_id(), 1}};
    // Waiting for at least two, not exactly two, lets a surplus record end the wait and fail in
    // the comparison below.
    ASSERT_TRUE(main_queue::spin_until([&] { return env.records().size() >= 2; }, 60s));
    EXPECT_EQ(env.records(), expected);
}

TEST(ComposerDraftOperations, AFailedChangeOfSenderKeepsEditingTheOldDraft) {
    OperationsEnvironment env;
    auto homeless = env.account("nofolders@vantor.test", account_state::enabled, 3);  // no Drafts folder
    // The helper's two waits have to pass here too: a failed change must also raise the saving
    // flag and lower it again.
    env.change_sender(homeless);
    ASSERT_EQ(env.controller->shown_errors.size(), 1u);
    EXPECT_EQ(env.controller->shown_errors[0], CVTError(draft_error::missing_draft_folder));
    ASSERT_TRUE(env.monitored());
    EXPECT_EQ(env.monitored()->object_id(), env.draft);
    EXPECT_TRUE(env.controller->auto_save_timer && env.controller->auto_save_timer->is_running());
    EXPECT_EQ(env.controller->composer_message->sender->account_shadow->mail, me);

    // A later edit still reaches the draft.
    env.controller->composer_message->subject = "Typed after the failure";
    bool saved = false;
    Ops::update_draft(env.controller, [&](const auto&, const std::optional<CVTError>& error) {
        EXPECT_FALSE(error);
        saved = true;
    });
    ASSERT_TRUE(main_queue::spin_until([&] { return saved; }, 60s));
    EXPECT_EQ(env.subject_of(env.draft), "Typed after the failure");
    EXPECT_TRUE(env.records().empty()) << "nothing deleted";
}

TEST(ComposerDraftOperations, WithoutAMonitoredDraftASaveCompletesWithTheErrorAndNothingRuns) {
    OperationsEnvironment env;
    env.controller->remove_draft_monitor();
    std::optional<CVTError> completed;
    // Starts at the value the test does not expect, so the later check passes only if the callback
    // ran and received no info.
    bool with_info = true;
    Ops::update_draft(env.controller, [&](const auto& info, const std::optional<CVTError>& error) {
        with_info = info != nullptr;
        // A completion without an error is stored as a different error. The wait then still ends,
        // and the comparison with missing_draft fails clearly instead of timing out.
        completed = error.value_or(CVTError(draft_error::cannot_create_draft));
    });
    Ops::editor_did_change_sender(env.controller, std::nullopt, env.main_record<CVTAccount>(env.second));
    ASSERT_TRUE(main_queue::spin_until([&] { return completed && !env.controller->shown_errors.empty(); }, 60s));
    // Lets work still queued for the composer finish before the errors are counted and the flag is
    // read.
    env.controller->composer_queue->wait_until_all_finished();
    EXPECT_EQ(*completed, CVTError(draft_error::missing_draft)) << "the save hears why, so an auto-save never sticks";
    EXPECT_FALSE(with_info);
    ASSERT_EQ(env.controller->shown_errors.size(), 1u) << "the change of sender shows its failed save";
    EXPECT_EQ(env.controller->shown_errors[0], CVTError(draft_error::missing_draft));
    EXPECT_FALSE(env.controller->auto_saving);
    EXPECT_EQ(env.controller->composer_message->sender->account_shadow->mail, me) << "the sender stays";
}

TEST(ComposerDraftOperations, FindRunsOnlyForADraftWithoutGmailId) {
    OperationsEnvironment env;
    Ops::find_gmail_draft(env.controller);  // it has an id: no record
    env.write([&](os::Transaction& t) {
        t.fetch_existing<CVTLocalMessage>(env.draft)->set_draft_gmailMessageId(std::nullopt);
    });
    // The id is removed in a store transaction, and the monitored object may show that later.
    // Without this wait the second search could still see the old id and record nothing.
    ASSERT_TRUE(main_queue::spin_until([&] { return env.monitored()->draft_gmailMessageId().value_or("").empty(); }, 60s));
    Ops::find_gmail_draft(env.controller);
    ASSERT_TRUE(main_queue::spin_until([&] { return !env.records().empty(); }, 60s));
    // One record after two calls proves that the first call left none.
    EXPECT_EQ(env.records(), (std::vector<Record>{{"action_find_draft", env.draft, 0}}));
}

TEST(ComposerDraftOperations, DeletingRecordsALocalDeleteAndAFailedRecordIsShown) {
    OperationsEnvironment env;
    std::vector<CVTError> shown;
    Ops::delete_draft(env.controller, [&](const CVTError& error) { shown.push_back(error); });
    ASSERT_TRUE(main_queue::spin_until([&] { return !env.records().empty(); }, 60s));
    EXPECT_EQ(env.records(), (std::vector<Record>{{"action_delete_draft", env.draft, 1}}));

    // The record cannot be made: the caller hears of it.
    CVTActionManager::shared().sender_queue.wait_until_all_finished();
    Services::current().hooks<DraftActionHooks>().create_draft_action = nullptr;
    std::vector<CVTError> refused;
    Ops::delete_draft(env.controller, [&](const CVTError& error) { refused.push_back(error); });
    ASSERT_TRUE(main_queue::spin_until([&] { return !refused.empty(); }, 60s));
    EXPECT_EQ(refused[0], CVTError(action_error::cannot_execute_unmapped));
    // The count stays at the one record of the first deletion, so the refused request stored
    // nothing.
    EXPECT_EQ(env.records().size(), 1u);
}

}  // namespace
}  // namespace vantor::test
