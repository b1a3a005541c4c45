/*
 * Checks what shadow objects take over from store records: which values fall back to a default,
 * which gaps make a constructor throw, and what survives a reload. Each test builds records inside
 * a write on a store of its own and constructs shadows from them there; some then read the shadow
 * after that write has ended. A throwing constructor goes through one helper that turns the error
 * into a value, so the order of the checks shows by filling or making one gap at a time.
 */
#include <gtest/gtest.h>

#include "Core/Errors/CVTError.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTAlias.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTMessageId.h"
#include "Store/Model/CVTSignature.h"
#include "Store/Model/CVTThread.h"
#include "Store/Shadows/CVTActionShadow.h"
#include "Store/Shadows/CVTSignatureShadow.h"
#include "Platform/Foundation/TokenStore.h"
#include "StoreTestEnvironment.h"

namespace vantor::test {
namespace {

using os::Transaction;

// The error a throwing call ends with, or nothing.
template <class F>
std::optional<CVTError> error_of(F&& f) {
    // Turns a CVTError alone into a value; an exception of another type passes through to the
    // caller.
    try {
        f();
    } catch (const CVTError& e) {
        return e;
    }
    return std::nullopt;
}

// GoogleTest builds a new fixture object for each test, so records and tokens made in one test are
// not there in the next.
class Shadows : public ::testing::Test {
protected:
    StoreTestEnvironment env;

    // An account with a thread and a message in it.
    struct Mail {
        std::shared_ptr<CVTAccount> account;
        std::shared_ptr<CVTThread> thread;
        std::shared_ptr<CVTMessage> message;
    };
    // Sets the links and ids a message shadow asks for, so a test can take one away and know which
    // gap it made. The records come from the given transaction and are meant for use inside its
    // write.
    static Mail make_mail(Transaction& t) {
        Mail m;
        m.account = t.create<CVTAccount>();
        m.account->set_mail("owner@example.com");
        m.thread = t.create<CVTThread>();
        m.thread->set_gmailThreadId("t1");
        m.thread->set_account(m.account);
        m.message = t.create<CVTMessage>();
        m.message->set_gmailMessageId("m1");
        m.message->set_account(m.account);
        m.message->set_thread(m.thread);
        return m;
    }
};

TEST_F(Shadows, AccountValuesOutOfRangeFallBackAndAliasesSpeakForTheirOwner) {
    env.write([](Transaction& t) {
        auto account = t.create<CVTAccount>();
        account->set_mail("owner@example.com");
        // These three raw numbers stand for no value the shadow knows. It must replace them with a
        // default and not throw, so a record with an unexpected number can still be shown.
        account->set_accountType(7);
        account->set_pushState(9);
        account->set_newsletterState(-1);
        CVTAccountShadow shadow(*account);
        EXPECT_EQ(shadow.account_typex, account_type::gmail);
        EXPECT_EQ(shadow.push_state, push_condition::p_none);
        EXPECT_EQ(shadow.newsletter_state, newsletter_condition::none);
        EXPECT_EQ(shadow.zguid, *account->zguid());
        EXPECT_TRUE(shadow.pswd.empty());

        auto alias = t.create<CVTAlias>();
        alias->set_mail("alias@example.com");
        alias->set_account(account);
        // An alias goes through the same shadow type as an account: mail is its own address, while
        // account_mail is that of the owning account.
        CVTAccountShadow owned(*alias);
        EXPECT_EQ(owned.mail, "alias@example.com");
        EXPECT_EQ(owned.account_mail, "owner@example.com");
        alias->set_account(nullptr);
        // With no owner to ask, account_mail falls back to the alias's own address.
        CVTAccountShadow orphan(*alias);
        EXPECT_EQ(orphan.account_mail, "alias@example.com");
    });
}

TEST_F(Shadows, TokensComeFromTheTokenStoreOnly) {
    // The shadow leaves the write as a shared pointer and is read after the transaction is over.
    auto shadow = env.write([](Transaction& t) { return std::make_shared<CVTAccountShadow>(*t.create<CVTAccount>()); });
    EXPECT_TRUE(shadow->tokenData().empty());
    // The tokens are stored after the shadow was built and still show up in it, so the shadow asks
    // the token store when it is read and keeps no copy from construction. The key is the shadow's
    // zguid.
    TokenStore::shared()->set(shadow->zguid, {"access", {9, 8}, "refresh"});
    EXPECT_EQ(shadow->tokenData(), (std::vector<std::uint8_t>{9, 8}));
    EXPECT_EQ(shadow->token_refresh(), "refresh");
    TokenStore::shared()->remove(shadow->zguid);
}

TEST_F(Shadows, FoldersThreadsAndMessagesReportTheirFirstGap) {
    env.write([](Transaction& t) {
        auto folder = t.create<CVTFolder>();
        // A new folder has neither account nor label id. The account is reported, so it is checked
        // first; once it is set, the same call reports the identifier.
        EXPECT_TRUE(error_of([&] { CVTFolderShadow s(*folder); })->is(data_error::missing_account));
        folder->set_account(t.create<CVTAccount>());
        EXPECT_TRUE(error_of([&] { CVTFolderShadow s(*folder); })->is(data_error::missing_identifier));
        folder->set_gmailLabelId("Label_1");
        // An unknown folder type becomes generic, and a history id that was not set reads as 0.
        folder->set_folderType(9);
        CVTFolderShadow ok(*folder);
        EXPECT_EQ(ok.folder_typez, folder_type::generic);
        EXPECT_EQ(ok.gmail_history_id, 0u);

        auto m = make_mail(t);
        // The thread itself is still linked; it is the missing id on it that counts as the gap.
        m.thread->set_gmailThreadId(std::nullopt);
        EXPECT_TRUE(error_of([&] { CVTMessageShadow s(*m.message); })->is(data_error::missing_thread_id));
        // Now message id, account and thread id are all missing, and the message id is reported.
        // With it restored below, the account comes next, so the order is message id, account,
        // thread id.
        m.message->set_gmailMessageId(std::nullopt);
        m.message->set_account(nullptr);
        EXPECT_TRUE(error_of([&] { CVTMessageShadow s(*m.message); })->is(data_error::missing_messageid));
        m.message->set_gmailMessageId("m1");
        EXPECT_TRUE(error_of([&] { CVTMessageShadow s(*m.message); })->is(data_error::missing_account));
    });
}

TEST_F(Shadows, DraftsAndTheirReferences) {
    env.write([](Transaction& t) {
        auto m = make_mail(t);
        auto draft = t.create<CVTLocalMessage>();
        draft->set_gmailMessageId("d1");
        draft->set_account(m.account);
        draft->set_thread(m.thread);
        // The draft has id, account and thread by now, which leaves the sender as the gap to
        // report.
        EXPECT_TRUE(error_of([&] { CVTLocalMessageShadow s(*draft); })->is(draft_error::missing_sender));
        draft->set_sender(m.account);
        draft->set_composerStyle(5);
        draft->set_replyMessage(m.message);
        auto id = t.create<CVTMessageId>();
        id->set_messageId("abc@host");
        draft->set_messageId(id);
        // Both raw values must end as new_message. The rest of the loop checks defaults for fields
        // nobody set: the subject text, and 1 for saving online and for including attachments.
        for (int raw : {0, 9}) {
            draft->set_composerType(static_cast<std::int16_t>(raw));
            CVTLocalMessageShadow s(*draft);
            EXPECT_EQ(s.c_type, composer_type::new_message) << raw;
            EXPECT_EQ(s.c_style, composer_style::html);
            EXPECT_EQ(s.subject, "No Subject");
            EXPECT_EQ(s.save_online, 1);
            EXPECT_EQ(s.include_attachments, 1);
            EXPECT_EQ(s.rfc_message_id, "abc@host");
            ASSERT_TRUE(s.reply_message_shadow);
            // The message replied to is shadowed in turn and not just referred to.
            EXPECT_EQ(s.reply_message_shadow->gmail_message_id, "m1");
        }
        draft->set_sendAndArchive(1);
        // The info object accepts a draft without a Gmail draft id as long as the record has its
        // zguid; once that is cleared below, the draft can't be identified and the constructor
        // throws.
        CVTLocalMessageInfo info(*draft);
        EXPECT_EQ(info.draft_guid, *draft->zguid());
        EXPECT_EQ(info.send_archive, 1);
        EXPECT_EQ(info.include_attachments, 1);
        EXPECT_TRUE(info.gmail_draft_id.empty());
        draft->set_zguid(std::nullopt);
        EXPECT_TRUE(error_of([&] { CVTLocalMessageInfo s(*draft); })->is(draft_error::missing_gmail_draft));
    });
}

TEST_F(Shadows, AttachmentsAndSignatures) {
    env.write([](Transaction& t) {
        auto m = make_mail(t);
        auto attachment = t.create<CVTAttachment>();
        // A bare attachment lacks both message and attachment id; the message is checked first.
        EXPECT_TRUE(error_of([&] { CVTAttachmentShadow s(*attachment); })->is(data_error::missing_message));
        attachment->set_message(m.message);
        EXPECT_TRUE(error_of([&] { CVTAttachmentShadow s(*attachment); })->is(data_error::missing_attachmentid));
        attachment->set_gmailAttachmentId("att1");
        CVTAttachmentShadow s(*attachment);
        EXPECT_EQ(s.name, "Unknow");
        EXPECT_EQ(s.message->gmail_message_id, "m1");
        EXPECT_FALSE(s.path.empty());

        auto signature = t.create<CVTSignature>();
        EXPECT_TRUE(error_of([&] { CVTSignatureShadow x(*signature); })->is(data_error::missing_account));
        signature->set_account(m.account);
        signature->set_signHtml("<b>me</b>");
        EXPECT_EQ(CVTSignatureShadow(*signature).sign_html, "<b>me</b>");
    });
}

TEST_F(Shadows, ActionsLoadEverythingOnceOrOnlyTheirGroup) {
    auto [shadow, group] = env.write([](Transaction& t) {
        auto m = make_mail(t);
        auto action = t.create<CVTAction>();
        // An unknown type text is kept as it is, whereas the unknown calendar number on the next
        // line turns into none.
        action->set_action_type("no_such_type");
        action->set_attachment_calendar_action(7);
        action->set_action_account(m.account);
        action->add_to_action_threads(m.thread);
        action->add_to_action_messages(m.message);
        auto sub = t.create<CVTAction>();
        sub->set_action_account(m.account);
        // Only the child's link is set here, yet the parent's shadow must list the child among its
        // sub-actions.
        sub->set_parent_action(action);
        auto group_action = t.create<CVTAction>();
        // With the group flag set, an action needs no account, and its calendar action stays
        // unloaded although 2 is stored on the record.
        group_action->set_action_account_group(1);
        group_action->set_attachment_calendar_action(2);
        return std::pair{std::make_shared<CVTActionShadow>(*action), std::make_shared<CVTActionShadow>(*group_action)};
    });
    EXPECT_EQ(shadow->act_type, "no_such_type");
    EXPECT_EQ(shadow->act_cal_action, calendar_action::none);
    ASSERT_EQ(shadow->thread_shadow.size(), 1u);
    ASSERT_EQ(shadow->messages_shadow.size(), 1u);
    ASSERT_EQ(shadow->actions_sub_shadow.size(), 1u);
    EXPECT_TRUE(shadow->account_shadow);
    EXPECT_FALSE(group->account_shadow);
    EXPECT_FALSE(group->act_cal_action);
    EXPECT_TRUE(group->thread_shadow.empty());

    auto missing = env.write([](Transaction& t) {
        // Neither an account nor the group flag: this is the case that throws.
        auto lone = t.create<CVTAction>();
        return error_of([&] { CVTActionShadow s(*lone); });
    });
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->is(action_error::missing_account));
}

TEST_F(Shadows, ReloadingKeepsWhatTheActionNoLongerHasAndIdentitiesLeadBack) {
    auto [shadow, draft_id] = env.write([](Transaction& t) {
        auto m = make_mail(t);
        auto draft = t.create<CVTLocalMessage>();
        draft->set_gmailMessageId("d1");
        draft->set_account(m.account);
        draft->set_sender(m.account);
        draft->set_thread(m.thread);
        auto action = t.create<CVTAction>();
        action->set_action_account(m.account);
        action->set_draft(draft);
        // The flag sits on the action, but it is read back from the draft's shadow as
        // delete_local.
        action->set_draft_delete_local(1);
        return std::pair{std::make_shared<CVTActionShadow>(*action), draft->object_id()};
    });
    ASSERT_TRUE(shadow->draft_shadow);
    EXPECT_EQ(shadow->draft_shadow->delete_local, 1);
    env.write([&](Transaction& t) {
        // The shadow keeps the identity of its action, which is enough to get the record back for
        // editing in a later write.
        auto action = t.edit<CVTAction>(shadow->action);
        action->set_draft(nullptr);
        action->set_action_retry(3);
        // Reloads into the same shadow. The retry count is replaced, while the draft shadow from
        // the first load stays, since the action has no draft to replace it with.
        shadow->load_action(*action);
    });
    EXPECT_TRUE(shadow->draft_shadow) << "a field the reload does not reach keeps its value";
    EXPECT_EQ(shadow->act_retry, 3);
    env.write([&](Transaction& t) { t.remove(t.existing(draft_id)); });
    // An identity held by a shadow may outlive its record, so looking it up has to give an empty
    // result here and not a stale draft.
    auto gone = env.write([&](Transaction& t) { return t.fetch_existing<CVTLocalMessage>(shadow->draft_shadow->local_message); });
    EXPECT_FALSE(gone);
}

}  // namespace
}  // namespace vantor::test
