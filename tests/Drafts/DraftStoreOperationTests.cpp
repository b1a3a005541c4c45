// The store steps between a composer and its local draft: creation, a new sender and the save of the model.
#include "DraftsTestEnvironment.h"
#include "Drafts/Folder/CVTComposerProxyMessageUtility.h"
#include "Drafts/Operations/CVTComposerMessageDraftUpdateDataOperation.h"
#include "Drafts/Operations/CVTDraftChangeSenderDataOperation.h"
#include "Drafts/Operations/CVTDraftCreateDataOperation.h"
#include "Platform/Foundation/MainQueue.h"

namespace vantor::test {
namespace {

// Leaves one new-message draft in the first account's inbox before a test body runs. The base
// constructor has filled folders by then, so the INBOX lookup finds an id. Tests hand this draft,
// or a model built from it, to an operation, let run finish it and then read its error or result.
struct StoreStepEnvironment : DraftsTestEnvironment {
    os::ObjectID draft;
    StoreStepEnvironment() {
        draft = write([&](os::Transaction& t) { return create(t, composer_type::new_message, folders["INBOX"])->object_id(); });
    }
    // Reads the draft through the main context at each call, so it belongs before any removal of
    // the draft; the missing-input test takes its model first for that reason.
    std::shared_ptr<CVTComposerProxyMessage> model() {
        return CVTComposerProxyMessageUtility::create_composer_message(main_record<CVTLocalMessage>(draft),
                                                                       composer_appearance::light);
    }
};

TEST(DraftStoreSteps, CreatedAndNewSenderDraftsComeBackAsMainRecords) {
    StoreStepEnvironment env;
    auto create = std::make_shared<CVTDraftCreateDataOperation>();
    // Only the folder is filled in; the composer type keeps the default that emplace gives it.
    create->composer_info.emplace();
    create->composer_info->selected_folder = env.folders["INBOX"];
    env.run({create}, std::chrono::seconds(60));
    ASSERT_FALSE(create->error()) << create->error()->text();
    auto made = *create->typed_result();
    ASSERT_TRUE(made);
    EXPECT_TRUE(main_queue::is_main_thread());
    // Compares pointers, not ids: a record with the same id from another context would fail here.
    EXPECT_EQ(made.get(), env.main_record<CVTLocalMessage>(made->object_id()).get()) << "not the main context's record";
    EXPECT_EQ(made->local_draft(), 1);

    auto change = std::make_shared<CVTDraftChangeSenderDataOperation>();
    change->account = env.main_record<CVTAccount>(env.mine_alias);
    change->draft = env.main_record<CVTLocalMessage>(env.draft);
    change->composer_message = env.model();
    change->composer_message->subject = "From my alias";
    change->composer_message->sender = std::make_shared<CVTComposerRenderSender>(*change->account);
    env.run({change}, std::chrono::seconds(60));
    ASSERT_FALSE(change->error()) << change->error()->text();
    auto moved = *change->typed_result();
    // A new sender gives a new record. The subject was set on the model alone, so finding it there
    // shows that the model is what gets stored.
    EXPECT_NE(moved->object_id(), env.draft);
    EXPECT_EQ(moved->sender()->mail(), me_alias);
    EXPECT_EQ(moved->subject(), "From my alias");
}

TEST(DraftStoreSteps, MissingInputsFailWithTheirErrorAndStoreNothing) {
    StoreStepEnvironment env;
    auto drafts_before = env.write([](os::Transaction& t) { return t.count(os::fetch_of<CVTLocalMessage>()); });
    // Record and model are taken while the row exists. After the removal this pointer is still
    // held, so the missing_draft expected of no_draft has to come from noticing the removed row,
    // not from an unset input.
    auto gone = env.main_record<CVTLocalMessage>(env.draft);
    auto model = env.model();
    env.write([&](os::Transaction& t) { t.remove(t.fetch_existing<CVTLocalMessage>(env.draft)); });
    // Accounts for the row the test itself removed: a count of 1 becomes 0, and 0 must remain
    // after the failures.
    --drafts_before;

    auto no_info = std::make_shared<CVTDraftCreateDataOperation>();
    // Lacks model, draft and account alike, yet must report the model, so the order of the input
    // checks matters.
    auto no_model = std::make_shared<CVTDraftChangeSenderDataOperation>();
    auto no_draft = std::make_shared<CVTDraftChangeSenderDataOperation>();
    no_draft->composer_message = model;
    no_draft->draft = gone;
    no_draft->account = env.main_record<CVTAccount>(env.mine);
    auto no_update_model = std::make_shared<CVTComposerMessageDraftUpdateDataOperation>();
    auto no_update_info = std::make_shared<CVTComposerMessageDraftUpdateDataOperation>();
    no_update_info->composer_message = no_draft->composer_message;
    const std::pair<CVTBaseOperation::Ptr, CVTError> cases[] = {
        {no_info, CVTError(draft_error::missing_composer_info)},
        {no_model, CVTError(draft_error::missing_composer_message)},
        {no_draft, CVTError(draft_error::missing_draft)},
        {no_update_model, CVTError(draft_error::missing_composer_message)},
        {no_update_info, CVTError(draft_error::missing_draft)},
    };
    for (const auto& [op, expected] : cases) {
        env.run({op}, std::chrono::seconds(60));
        ASSERT_TRUE(op->error()) << expected.text();
        EXPECT_EQ(op->error()->text(), expected.text());
    }
    EXPECT_EQ(env.write([](os::Transaction& t) { return t.count(os::fetch_of<CVTLocalMessage>()); }), drafts_before);
}

TEST(DraftStoreSteps, TheModelIsSavedIntoTheDraftItsInfoNames) {
    StoreStepEnvironment env;
    // Starts from 1 so that the 0 read at the end shows that the save cleared it.
    env.write([&](os::Transaction& t) { t.fetch_existing<CVTLocalMessage>(env.draft)->set_local_editing_draft(1); });
    auto update = std::make_shared<CVTComposerMessageDraftUpdateDataOperation>();
    update->composer_message = env.model();
    update->composer_message->subject = "Saved subject";
    update->draft_info = std::make_shared<CVTLocalMessageInfo>(*env.main_record<CVTLocalMessage>(env.draft));
    update->draft_info->end_editing = 1;
    env.run({update}, std::chrono::seconds(60));
    ASSERT_FALSE(update->error()) << update->error()->text();
    EXPECT_EQ((*update->typed_result())->object_id(), env.draft);
    // Reads the draft again in its own transaction, so the values come from the store and not from
    // the edited model.
    env.write([&](os::Transaction& t) {
        auto d = t.fetch_existing<CVTLocalMessage>(env.draft);
        EXPECT_EQ(d->subject(), "Saved subject");
        EXPECT_EQ(d->local_editing_draft(), 0);
    });
}

}  // namespace
}  // namespace vantor::test
