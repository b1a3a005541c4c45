// A draft made and saved here, written as MIME by the message builder and read back by Python's email package.
#include "DraftsTestEnvironment.h"
#include "Drafts/Folder/CVTComposerProxyMessageUtility.h"
#include "Drafts/Html/CVTDraftHtmlUtility.h"
#include "Store/Model/CVTSignatureAttachment.h"
#include "Store/Model/CVTMessageId.h"

#include <set>

namespace vantor::test {
namespace {

TEST(DraftMime, ReplyDraftReadsBackWithItsHeadersBodyAndAttachments) {
    DraftsTestEnvironment env;
    // The ß in the subject and the ø in Bob's name make the builder encode these headers, and the
    // reader has to give the same characters back. The image is tied to the HTML by its
    // Content-ID, chart.
    auto answered = env.served(mail_text(
        "From: Ann Example <ann@example.com>\r\nTo: me@vantor.test\r\nCc: Bøb <bob@example.com>\r\nSubject: Straße plans\r\n"
        "Message-ID: <plans@example.com>\r\nReferences: <root@example.com>\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/related; boundary=b\r\n",
        "--b\r\nContent-Type: text/html\r\n\r\n<p>See <img src=\"cid:chart\"></p>\r\n"
        "--b\r\nContent-Type: image/png\r\nContent-ID: <chart>\r\nContent-Disposition: inline; filename=chart.png\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n--b--\r\n"));
    env.download_attachments(answered);
    auto draft = env.write([&](os::Transaction& t) {
        return env.create(t, composer_type::reply_all, env.folders["INBOX"], answered)->object_id();
    });

    // From here the test follows the composer's path: a model is made from the stored draft,
    // changed, saved back and then built as MIME.
    auto model = CVTComposerProxyMessageUtility::create_composer_message(env.main_record<CVTLocalMessage>(draft), composer_appearance::light);
    auto file = env.home.path() / "budget.csv";
    env.write_file(file.string(), "a,b\n1,2\n");
    model->attachments.push_back(*CVTComposerProxyMessageUtility::prepare_attach(file, false, model->composer_folder));
    // On the composer page the picture is named by its file, chart.png, and not by cid:. Saving
    // and building must turn this back into cid:chart, which is checked at the end.
    model->html = "<p>Sounds good, Ann.</p><img src=\"chart.png\">";
    env.write([&](os::Transaction& t) {
        // The draft is fetched again by its id because saving changes it, and the changes have to
        // be made on the object that belongs to this transaction.
        CVTComposerProxyMessageUtility::save_composer_message(t.fetch_existing<CVTLocalMessage>(draft), *model, t);
    });

    auto m = env.read_by_python(env.built(draft));
    // Python's parser notes malformed MIME in a list of defects instead of raising an error, so
    // the list has to be checked on its own.
    EXPECT_TRUE(m["defects"].empty()) << m["defects"];
    EXPECT_EQ(m["headers"]["subject"], "Re: Straße plans");
    EXPECT_EQ(m["from"][0]["mail"], me);
    EXPECT_EQ(m["from"][0]["name"], "Me Myself");
    EXPECT_EQ(m["to"].size(), 1u);
    EXPECT_EQ(m["to"][0]["mail"], "ann@example.com");
    EXPECT_EQ(m["cc"][0]["mail"], "bob@example.com");
    EXPECT_EQ(m["cc"][0]["name"], "Bøb");
    EXPECT_EQ(m["headers"]["in-reply-to"], "<plans@example.com>");
    std::string references = m["headers"]["references"];
    EXPECT_NE(references.find("<root@example.com>"), std::string::npos);
    EXPECT_NE(references.find("<plans@example.com>"), std::string::npos);
    auto message_id = env.write([&](os::Transaction& t) {
        return t.fetch_existing<CVTLocalMessage>(draft)->messageId()->messageId().value_or("");
    });
    // The store keeps the id bare and the header needs angle brackets, so they are added here for
    // the comparison.
    EXPECT_EQ(m["headers"]["message-id"], "<" + message_id + ">");
    EXPECT_NE(std::string(m["text"]).find("Sounds good, Ann."), std::string::npos) << m["text"];
    EXPECT_NE(std::string(m["html"]).find("Sounds good, Ann."), std::string::npos);

    // Keying the files by name makes the checks independent of the order in which the builder
    // writes the parts.
    std::map<std::string, nlohmann::json> files;
    for (auto& f : m["files"]) files[f["filename"]] = f;
    ASSERT_EQ(files.size(), 2u) << m["files"];
    EXPECT_EQ(files["budget.csv"]["data"], "a,b\n1,2\n");
    EXPECT_EQ(files["budget.csv"]["disposition"], "attachment");
    EXPECT_EQ(files["chart.png"]["content_id"], "chart");
    EXPECT_NE(std::string(m["html"]).find("cid:chart"), std::string::npos) << m["html"];
}

// A reply to all of a message whose addresses have quoted local parts keeps every one of them.
TEST(DraftMime, ReplyToAllKeepsQuotedLocalParts) {
    DraftsTestEnvironment env;
    auto answered = env.served(mail_text(
        "From: John <\"john smith\"@example.com>\r\nTo: me@vantor.test, \"a\\\"b\"@example.org\r\n"
        "Cc: \"Doe, J\" <\"j, d\"@example.com>, \"j.s\"@example.com, ann@[192.0.2.7]\r\nSubject: Names\r\nMessage-ID: <names@example.com>\r\n"));
    auto draft = env.write([&](os::Transaction& t) {
        return env.create(t, composer_type::reply_all, env.folders["INBOX"], answered)->object_id();
    });
    auto m = env.read_by_python(env.built(draft));
    EXPECT_TRUE(m["defects"].empty()) << m["defects"];
    // Which of the two fields an address ends up in does not matter here, but how often it appears
    // does, hence one multiset for both.
    std::multiset<std::string> recipients;
    for (const char* field : {"to", "cc"}) {
        for (auto& a : m[field]) recipients.insert(a["mail"].get<std::string>());
    }
    // "j.s" comes back without its quotes, since a dot between letters needs none and both
    // spellings mean the same mailbox. The other quoted parts have to keep theirs.
    EXPECT_EQ(recipients, (std::multiset<std::string>{"\"john smith\"@example.com", "\"a\\\"b\"@example.org",
                                                      "\"j, d\"@example.com", "j.s@example.com", "ann@[192.0.2.7]"}));
}

// The composer's sender change swaps in the new account's signature: its image is copied beside the page
// and shown from there, and the saved draft sends it as an inline part again.
TEST(DraftMime, ASwappedInSignatureShowsItsImageFromTheFolderAndIsSentInline) {
    DraftsTestEnvironment env;
    env.write([&](os::Transaction& t) {
        auto s = DraftsTestEnvironment::default_signature(t, env.second);
        // The signature's folder has to exist before the image is written into it further down.
        CVTPathUtility::create_signature_folder(*s);
        s->set_signHtml("<p>Other desk</p><img src=\"cid:logo\">");
        auto a = t.create<CVTSignatureAttachment>();
        a->set_name("logo.png");
        // This id has to equal the one in the signature's cid:logo, as it is what links the image
        // in the HTML to this attachment.
        a->set_contentId("logo");
        a->set_external(0);
        a->set_downloaded(1);
        a->set_is_signature(1);
        a->set_signature(s);
        env.write_file(CVTPathUtility::attachment_path(*a), "logo bytes");
    });
    auto draft = env.write([&](os::Transaction& t) {
        return env.create(t, composer_type::new_message, env.folders["INBOX"])->object_id();
    });
    auto model = CVTComposerProxyMessageUtility::create_composer_message(env.main_record<CVTLocalMessage>(draft),
                                                                         composer_appearance::light);
    ASSERT_TRUE(model->composer_folder);
    // The draft starts on the first account, so the image must not be there yet. That proves the
    // copy found later was made by signature_into_folder.
    EXPECT_FALSE(std::filesystem::exists(*model->composer_folder / "logo.png"));

    auto account = env.main_record<CVTAccount>(env.second);
    auto bag = CVTComposerContentBag::init_sender(account, nullptr);
    ASSERT_TRUE(bag.signature);
    // The call does two things: it copies the signature's image into the composer folder and
    // returns the HTML with src="cid:logo" changed to src="logo.png", so that the page can show
    // the file next to it.
    auto signature = CVTComposerProxyMessageUtility::signature_into_folder(
        CVTDraftSignatureUtility::signature_div(bag), *bag.signature, *model->composer_folder);
    std::ifstream copied(*model->composer_folder / "logo.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), "logo bytes");
    EXPECT_NE(signature.find("src=\"logo.png\""), std::string::npos) << signature;
    EXPECT_EQ(signature.find("cid:"), std::string::npos) << signature;

    // The sender has to change along with the HTML, as it does when the user picks another account
    // in the composer.
    model->sender = std::make_shared<CVTComposerRenderSender>(*account);
    model->html = "<p>Hello</p>" + signature;
    env.write([&](os::Transaction& t) {
        CVTComposerProxyMessageUtility::save_composer_message(t.fetch_existing<CVTLocalMessage>(draft), *model, t);
    });
    auto m = env.read_by_python(env.built(draft));
    EXPECT_TRUE(m["defects"].empty()) << m["defects"];
    // Saving and building reverse the earlier change: logo.png becomes cid:logo again, and the
    // file travels as an inline part with that Content-ID instead of an ordinary attachment.
    EXPECT_NE(std::string(m["html"]).find("cid:logo"), std::string::npos) << m["html"];
    ASSERT_EQ(m["files"].size(), 1u) << m["files"];
    EXPECT_EQ(m["files"][0]["filename"], "logo.png");
    EXPECT_EQ(m["files"][0]["content_id"], "logo");
    EXPECT_EQ(m["files"][0]["disposition"], "inline");
    EXPECT_EQ(m["files"][0]["data"], "logo bytes");
}

}  // namespace
}  // namespace vantor::test
