// Local drafts for every kind of composition over messages the test server served.
#include "DraftsTestEnvironment.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTMessageId.h"
#include "Store/Model/CVTSignature.h"
#include "Store/Model/CVTThread.h"

namespace vantor::test {
namespace {

TEST(DraftRecipients, RepliesLeaveOutTheUsersOwnAddresses) {
    DraftsTestEnvironment env;
    auto with_reply_to = env.served(mail_text(
        "From: Ann <ann@example.com>\r\nReply-To: List <list@example.com>\r\nTo: me@vantor.test, Bob <bob@example.com>\r\n"
        "Cc: ME.ALIAS@vantor.test, Carl <carl@example.com>, Carl Again <carl@example.com>\r\nBcc: hidden@example.com\r\n"
        "Subject: plan\r\n"));
    auto sent_by_me = env.served(mail_text("From: Me <me@vantor.test>\r\nTo: Dan <dan@example.com>, me.alias@vantor.test\r\n"
                                           "Subject: sent\r\n"),
                                 {"SENT"});
    auto to_myself = env.served(mail_text("From: Me <me@vantor.test>\r\nTo: me@vantor.test\r\nSubject: note\r\n"), {"SENT"});
    using enum composer_type;
    // The expected lists are compared whole with what env.mails returns, so a missing, surplus or
    // repeated address fails, and so does a different order.
    const struct {
        const char* name;
        composer_type type;
        os::ObjectID message;
        std::vector<std::string> to, cc, bcc;
    } cases[] = {
        {"reply goes to the reply-to address only", reply, with_reply_to, {"list@example.com"}, {}, {}},
        {"reply-all: reply-to, to and from once each; cc without own; bcc as it was", reply_all, with_reply_to,
         {"ann@example.com", "bob@example.com", "list@example.com"}, {"carl@example.com"}, {"hidden@example.com"}},
        {"reply to a sent message goes to its recipients", reply, sent_by_me, {"dan@example.com"}, {}, {}},
        {"reply to a note to myself goes back to me", reply, to_myself, {"me@vantor.test"}, {}, {}},
        {"forward starts empty", forward, with_reply_to, {}, {}, {}},
    };
    for (const auto& c : cases) {
        // Each case makes its draft in a write of its own. A failed ASSERT inside the lambda
        // leaves just that lambda, so the remaining cases still run, and c.name tells which one
        // failed.
        env.write([&](os::Transaction& t) {
            auto d = env.create(t, c.type, env.folders["INBOX"], c.message);
            EXPECT_EQ(env.mails(d->to()), c.to) << c.name;
            EXPECT_EQ(env.mails(d->cc()), c.cc) << c.name;
            EXPECT_EQ(env.mails(d->bcc()), c.bcc) << c.name;
            ASSERT_TRUE(d->from()) << c.name;
            EXPECT_EQ(d->from()->mail(), d->sender()->mail()) << c.name;
        });
    }
}

TEST(LocalDraft, ReplyJoinsTheThreadWithItsIdentifiersSubjectQuoteAndInlineParts) {
    DraftsTestEnvironment env;
    // The answered message has one inline image with a Content-ID and one PDF marked as an
    // attachment, because replies and forwards treat them differently: a reply takes over logo.png
    // alone, a forward takes both files.
    auto answered = env.served(mail_text(
        "From: Ann <ann@example.com>\r\nTo: me@vantor.test\r\nSubject: Plans\r\nReferences: <root@example.com>\r\n"
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n",
        "--b\r\nContent-Type: text/html\r\n\r\n<p>See <b>this</b></p>\r\n"
        "--b\r\nContent-Type: image/png\r\nContent-ID: <logo>\r\nContent-Disposition: inline; filename=logo.png\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n"
        "--b\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=plan.pdf\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0=\r\n--b--\r\n"));
    // The files have to be on disk before the drafts are made, since the test later expects a file
    // at the path of each attachment that the drafts took over.
    env.download_attachments(answered);
    for (auto type : {composer_type::reply, composer_type::forward}) {
        env.write([&](os::Transaction& t) {
            auto m = t.fetch_existing<CVTMessage>(answered);
            auto d = env.create(t, type, env.folders["INBOX"], answered);
            EXPECT_EQ(d->local_draft(), 1);
            EXPECT_EQ(d->composerType(), static_cast<std::int16_t>(type));
            EXPECT_EQ(d->gmailMessageId()->size(), 36u);
            ASSERT_TRUE(d->messageId());
            // The Message-ID is stored bare, without angle brackets, and is set as soon as the
            // draft is created, before anything is uploaded.
            EXPECT_NE(d->messageId()->messageId()->find("@vantor.test"), std::string::npos);
            EXPECT_EQ(d->messageId()->messageId()->find('<'), std::string::npos);
            ASSERT_EQ(d->folders().size(), 1u);
            EXPECT_EQ(d->folders()[0]->object_id(), env.folders["DRAFT"]);
            // The order in which a draft returns its attachments is not part of the contract, so
            // the names are sorted before they are compared.
            std::vector<std::string> names;
            for (auto& a : d->attachments()) names.push_back(a->name().value_or(""));
            std::sort(names.begin(), names.end());
            if (type == composer_type::reply) {
                EXPECT_EQ(d->subject(), "Re: Plans");
                EXPECT_EQ(d->gmailThreadId(), m->gmailThreadId());
                EXPECT_EQ(d->thread(), m->thread());
                ASSERT_EQ(d->inReplyTo().size(), 1u);
                // This compares the related Message-ID records themselves, not their text: the
                // draft must point to the record that the answered message already uses.
                EXPECT_EQ(d->inReplyTo()[0], m->messageId());
                std::vector<std::string> references;
                for (auto& r : d->references()) references.push_back(r->messageId().value_or(""));
                std::sort(references.begin(), references.end());
                EXPECT_EQ(references, (std::vector<std::string>{*m->messageId()->messageId(), "root@example.com"}));
                EXPECT_EQ(names, std::vector<std::string>{"logo.png"});
            } else {
                EXPECT_EQ(d->subject(), "Fwd: Plans");
                EXPECT_TRUE(d->inReplyTo().empty());
                EXPECT_EQ(names, (std::vector<std::string>{"logo.png", "plan.pdf"}));
            }
            for (auto& a : d->attachments()) {
                EXPECT_TRUE(std::filesystem::exists(CVTPathUtility::attachment_path(*a))) << *a->name();
            }
            const std::string html = d->html().value_or("");
            SCOPED_TRACE(html);
            // The order at the top of the page is fixed: a line break to type at, the signature
            // div (empty here), then the line that introduces the quote. Changing the markup the
            // draft code writes means changing this prefix too.
            EXPECT_TRUE(html.starts_with("<br><div class=\"gmail_signature\"></div><br/><br/><p class=\"vantor_reply_on_div\">On "));
            EXPECT_NE(html.find("See <b>this</b>"), std::string::npos);  // quoted mail keeps its safe markup
            EXPECT_NE(html.find("Ann(<a href=\"mailto:ann@example.com\">ann@example.com</a>) wrote"), std::string::npos);
            EXPECT_NE(html.find("<blockquote type=\"cite\" class=\"blockquote_class\"><div><div class=\"vantor_container_class\">"),
                      std::string::npos);
        });
    }
}

TEST(LocalDraft, NewCustomAndEditorDrafts) {
    DraftsTestEnvironment env;
    env.write([&](os::Transaction& t) {
        // The two forms of the signature differ on purpose. The plain style below must use the
        // text form, with its line break turned into <br>, so "Me\nat home" becomes "Me<br>at
        // home"; a <b> in the result would show that the HTML form was taken.
        auto s = env.default_signature(t, env.mine);
        s->set_signText("Me\nat home");
        s->set_signHtml("<b>Me</b>");
    });
    auto draft = env.write([&](os::Transaction& t) {
        CVTComposerInfo info;
        info.selected_folder = env.folders["INBOX"];
        info.style = composer_style::plain;
        auto d = CVTDraftUtility::create_local_draft(info, t);
        EXPECT_EQ(d->subject(), "");
        EXPECT_TRUE(d->to().empty());
        EXPECT_NE(d->thread(), nullptr);
        EXPECT_EQ(*d->html(), "<br><br/> <div class=\"gmail_signature\">Me<br>at home</div><br/>");
        // The id is handed out of the write because the last part of this test opens the same
        // draft again in the editor.
        return d->object_id();
    });

    auto file = env.home.path() / "report.txt";
    env.write_file(file.string(), "report");
    // The bag is passed on by pointer, so it has to outlive the write that creates the draft from
    // it.
    CVTComposerInfoBag bag;
    bag.ci_to = {CVTComposerAddress("support@example.com", "Support")};
    bag.ci_attachments = {CVTComposerAttachment::from_file(file, 6)};
    bag.custom_subject = "Logs";
    bag.custom_html = "<p>logs attached</p>";
    env.write([&](os::Transaction& t) {
        // The folder belongs to the second account, and the sender must follow it. The custom
        // subject and body replace the generated ones, apart from a <br> put ahead of the body.
        auto d = CVTDraftUtility::create_local_draft(CVTComposerInfo::init_custom(env.second_folders["INBOX"], &bag), t);
        EXPECT_EQ(d->subject(), "Logs");
        EXPECT_EQ(env.mails(d->to()), std::vector<std::string>{"support@example.com"});
        EXPECT_EQ(*d->html(), "<br><p>logs attached</p>");
        ASSERT_EQ(d->attachments().size(), 1u);
        EXPECT_EQ(d->attachments()[0]->name(), "report.txt");
        EXPECT_EQ(d->sender()->mail(), other);
    });

    env.write([&](os::Transaction& t) {
        auto d = t.fetch_existing<CVTLocalMessage>(draft);
        d->set_html("<p>typed</p>");
        CVTComposerInfo info;
        info.type = composer_type::editor;
        // The editor needs no selected folder, just the message to edit. As that message is
        // already a local draft, the same object comes back with its type changed, and its HTML
        // gets no new leading break or quote container; otherwise each reopening would add another
        // layer.
        info.editing_message = draft;
        auto edited = CVTDraftUtility::create_local_draft(info, t);
        EXPECT_EQ(edited->object_id(), draft);
        EXPECT_EQ(edited->composerType(), static_cast<std::int16_t>(composer_type::editor));
        EXPECT_FALSE(edited->html()->starts_with("<br>"));
        EXPECT_EQ(edited->html()->find("vantor_container_class"), std::string::npos);
    });
}

TEST(LocalDraft, EditingAGmailDraftReplacesItByALocalCopy) {
    DraftsTestEnvironment env;
    // Unlike the draft edited in the test above, this one was downloaded with the DRAFT label and
    // is a plain CVTMessage, so the editor cannot work on it in place.
    auto downloaded = env.served(mail_text("From: Me <me@vantor.test>\r\nTo: Zed <zed@example.com>\r\nSubject: Later\r\n"
                                           "Message-ID: <kept@vantor.test>\r\n"),
                                 {"DRAFT"});
    // The Gmail id is read beforehand, since the downloaded record no longer exists once the local
    // copy has been made.
    auto gmail_id = env.write([&](os::Transaction& t) { return t.fetch_existing<CVTMessage>(downloaded)->gmailMessageId(); });
    env.write([&](os::Transaction& t) {
        CVTComposerInfo info;
        info.type = composer_type::editor;
        info.editing_message = downloaded;
        auto d = CVTDraftUtility::create_local_draft(info, t);
        EXPECT_NE(d->object_id(), downloaded);
        EXPECT_EQ(d->local_draft(), 1);
        // The copy is a new object but keeps the Gmail id and the Message-ID of the draft it
        // replaces, so it still stands for the same message.
        EXPECT_EQ(d->gmailMessageId(), gmail_id);
        EXPECT_EQ(d->messageId()->messageId(), "kept@vantor.test");
        EXPECT_EQ(env.mails(d->to()), std::vector<std::string>{"zed@example.com"});
        EXPECT_EQ(d->subject(), "Later");
        EXPECT_EQ(d->sender()->mail(), me);
        EXPECT_EQ(d->composerType(), static_cast<std::int16_t>(composer_type::editor));
    });
    // A separate write looks the old id up again, after the transaction that replaced the message
    // has ended; a null result means the original is gone from the store.
    EXPECT_EQ(env.write([&](os::Transaction& t) { return t.fetch_existing<CVTMessage>(downloaded) == nullptr; }), true);
}

TEST(LocalDraft, MissingPiecesAreDraftErrors) {
    DraftsTestEnvironment env;
    // This account is given an inbox and nothing else, so that creating a draft gets past the
    // check for a selected folder and then fails for want of a Drafts folder.
    auto no_drafts = env.account("nodrafts@vantor.test");
    auto inbox = env.folder(no_drafts, folder_type::inbox, "INBOX");
    const struct {
        const char* name;
        CVTComposerInfo info;
        draft_error expected;
    } cases[] = {
        {"no folder", CVTComposerInfo{}, draft_error::missing_selected_folder},
        {"folder without drafts", CVTComposerInfo{.selected_folder = inbox}, draft_error::missing_draft_folder},
        {"editor without message", CVTComposerInfo{.type = composer_type::editor}, draft_error::missing_draft},
    };
    for (const auto& c : cases) {
        // EXPECT_THROW checks the type of an exception but not its value. The inner catch
        // therefore compares the error code first and then rethrows, without which the macro would
        // report that nothing was thrown. If create_local_draft does not throw at all, the catch
        // is skipped and the macro fails.
        EXPECT_THROW(
            try { env.write([&](os::Transaction& t) { CVTDraftUtility::create_local_draft(c.info, t); }); } catch (
                const CVTError& e) {
                EXPECT_EQ(e, CVTError(c.expected)) << c.name;
                throw;
            },
            CVTError)
            << c.name;
    }
}

}  // namespace
}  // namespace vantor::test
