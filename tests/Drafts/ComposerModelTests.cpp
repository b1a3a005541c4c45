// The composer's model of a draft, its folder of attachment copies and the save of the model into its draft.
#include <minizip/unzip.h>

#include "DraftsTestEnvironment.h"
#include "Drafts/Folder/CVTComposerProxyMessageUtility.h"
#include "Platform/Foundation/MainQueue.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTLocalAttachment.h"
#include "Store/Model/CVTSignature.h"

namespace vantor::test {
namespace {

namespace fs = std::filesystem;

// Counts the notices, so a test can tell one notice for several changes from one notice per
// change.
struct Listener : CVTComposerProxyBaseProtocol {
    int notices = 0;
    void composer_proxy_did_modify() override { ++notices; }
};

// The draft forwards a message made to strain the file names: two attachments share the name
// notes.txt, and the third has a name with parent directories and a leading dot.
struct ComposerEnvironment : DraftsTestEnvironment {
    os::ObjectID draft;
    ComposerEnvironment() {
        auto answered = served(mail_text("From: Ann <ann@example.com>\r\nTo: me@vantor.test\r\nCc: Bob <bob@example.com>\r\n"
                                         "Subject: Notes\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n",
                                         "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
                                         "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=notes.txt\r\n\r\none\r\n"
                                         "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=notes.txt\r\n\r\ntwo\r\n"
                                         "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"../../.profile\"\r\n\r\nx\r\n"
                                         "--b--\r\n"));
        // The attachments are downloaded before the forward is created, so the draft is made from
        // a message whose attachment files are already there to copy.
        download_attachments(answered);
        draft = write([&](os::Transaction& t) { return create(t, composer_type::forward, folders["INBOX"], answered)->object_id(); });
    }
    // Builds a new model from the stored draft at every call. Changes made to an earlier model are
    // not seen unless they were saved into the draft.
    std::shared_ptr<CVTComposerProxyMessage> model(composer_appearance appearance = composer_appearance::light) {
        return CVTComposerProxyMessageUtility::create_composer_message(main_record<CVTLocalMessage>(draft), appearance);
    }
};

TEST(ComposerModel, DraftBecomesModelWithFolderOfDistinctSafeCopies) {
    ComposerEnvironment env;
    auto model = env.model();
    EXPECT_EQ(model->type, composer_type::forward);
    EXPECT_EQ(model->subject, "Fwd: Notes");
    EXPECT_EQ(model->sender->account_shadow->mail, me);
    ASSERT_TRUE(model->composer_folder);
    // The folder lies under the configured composer path and carries the model's own identifier as
    // its name.
    EXPECT_EQ(*model->composer_folder, fs::path(*CVTConfig::shared().app_html_composer_path) / model->zguid);
    EXPECT_NE(model->html.find("<div id=\"vantor_editor\" contenteditable=\"true\"><br>"), std::string::npos);
    std::vector<std::string> names;
    for (auto& a : model->attachments) {
        names.push_back(a.name);
        EXPECT_EQ(a.local_url.parent_path(), *model->composer_folder);
        EXPECT_TRUE(a.added_from_start);
        // A copy made from a stored attachment names its record. This is how it differs from a
        // newly attached file, whose record name is filled in by the save.
        EXPECT_FALSE(a.original_attachment_zguid.empty());
        EXPECT_EQ(a.size, static_cast<long long>(fs::file_size(a.local_url)));
    }
    std::sort(names.begin(), names.end());
    // The second notes.txt gets a number before its extension, giving notes_1.txt. From
    // "../../.profile" the directories and the leading dot are dropped, which leaves "profile" and
    // keeps the copy inside the folder. Sorting first makes the check independent of the
    // attachments' order.
    EXPECT_EQ(names, (std::vector<std::string>{"notes.txt", "notes_1.txt", "profile"}));

    // A file the user had put there is gone when the draft is opened again.
    env.write_file((*model->composer_folder / "stray.txt").string(), "x");
    auto again = env.model();
    EXPECT_FALSE(fs::exists(*again->composer_folder / "stray.txt"));

    auto page = CVTComposerProxyMessageUtility::write_composer_render(*again);
    EXPECT_EQ(page.filename(), "composer_render.html");
    EXPECT_EQ(fs::file_size(page), again->html.size());
}

// Counts matches that do not overlap, since the search goes on behind the end of each match: "aa"
// is found twice in "aaaa". The part must not be empty, because an empty one matches without
// moving on and the loop would never end.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

TEST(ComposerModel, PageTakesTheDarkStyleSheetOnlyInDarkMode) {
    ComposerEnvironment env;
    // The body names the markers as text: they stay text and are not filled.
    env.write([&](os::Transaction& t) {
        t.fetch_existing<CVTLocalMessage>(env.draft)->set_html("<p>#CSSDARKMODE# and #####CONTENT#####</p>");
    });
    // The sheet's text must be absent in light mode and present exactly once in dark mode.
    const struct {
        composer_appearance appearance;
        std::size_t dark_sheets;
    } cases[] = {{composer_appearance::light, 0}, {composer_appearance::dark, 1}};
    for (const auto& c : cases) {
        auto html = env.model(c.appearance)->html;
        EXPECT_EQ(occurrences(html, "color-scheme:dark"), c.dark_sheets) << html;
        // One marker must remain, the one from the body. Two would mean that the page's own marker
        // was not filled, and none that the body's text was taken for a marker.
        EXPECT_EQ(occurrences(html, "#CSSDARKMODE#"), 1u) << html;
        EXPECT_EQ(occurrences(html, "<p>#CSSDARKMODE# and #####CONTENT#####</p>"), 1u) << html;
        // The style element itself is there in both modes; what changes with the mode is the sheet
        // found on the page.
        EXPECT_NE(html.find("<style id=\"vantor_dark_style\">"), std::string::npos);
    }
}

TEST(ComposerModel, AttachingFilesAndFolders) {
    ComposerEnvironment env;
    auto model = env.model();
    // The folder's name contains a dot, which shows that the ending is replaced and not extended:
    // Photos.old becomes Photos.zip.
    auto source = env.home.path() / "Photos.old";
    fs::create_directories(source / "inner");
    env.write_file((source / "a.jpg").string(), "jpeg bytes");
    env.write_file((source / "inner" / "b.txt").string(), "text");
    // The link leads out of the folder, so following it would pack a file the user did not choose.
    fs::create_symlink("/etc/passwd", source / "link");

    // A folder is packed into one zip file in the composer folder. The second argument decides
    // whether the attachment gets a content id: with false it stays empty, with true one is made.
    auto zipped = CVTComposerProxyMessageUtility::prepare_attach(source, false, model->composer_folder);
    ASSERT_TRUE(zipped);
    EXPECT_EQ(zipped->name, "Photos.zip");
    EXPECT_TRUE(zipped->content_id.empty());
    EXPECT_FALSE(zipped->added_from_start);
    std::vector<std::string> entries;
    unzFile zip = unzOpen64(zipped->local_url.c_str());
    ASSERT_NE(zip, nullptr);
    // The step to the next entry returns something other than UNZ_OK at the end of the archive,
    // which ends the loop.
    for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
        char name[256];
        // The name is terminated only when it is shorter than the buffer, which holds for the
        // short names packed here.
        unzGetCurrentFileInfo64(zip, nullptr, name, sizeof name, nullptr, 0, nullptr, 0);
        entries.emplace_back(name);
    }
    unzClose(zip);
    std::sort(entries.begin(), entries.end());
    // Entry names are relative to the packed folder: its own name does not appear, while the inner
    // directory does.
    EXPECT_EQ(entries, (std::vector<std::string>{"a.jpg", "inner/b.txt"}));  // the link is not followed
    EXPECT_EQ(CVTComposerProxyMessageUtility::prepare_attach(source, false, model->composer_folder)->name, "Photos_1.zip");

    auto image = CVTComposerProxyMessageUtility::prepare_attach(source / "a.jpg", true, model->composer_folder);
    // Attaching the same file twice gives two separate attachments, each with its own file name
    // and content id, so the body can refer to one without meaning the other.
    auto image_again = CVTComposerProxyMessageUtility::prepare_attach(source / "a.jpg", true, model->composer_folder);
    ASSERT_TRUE(image && image_again);
    EXPECT_EQ(image->content_id.size(), 36u);
    EXPECT_NE(image->content_id, image_again->content_id);
    EXPECT_EQ(image_again->name, "a_1.jpg");
    EXPECT_FALSE(image == *image_again);

    // A source that does not exist and a missing composer folder both give an empty result, not an
    // attachment.
    EXPECT_FALSE(CVTComposerProxyMessageUtility::prepare_attach(env.home.path() / "missing", false, model->composer_folder));
    EXPECT_FALSE(CVTComposerProxyMessageUtility::prepare_attach(source / "a.jpg", false, std::nullopt));
}

TEST(ComposerModel, EnumerationsCopiesAndModifiedFlags) {
    ComposerEnvironment env;
    // Raw numbers come from the store and may be unknown. Type 9 falls back to a new message and
    // style 7 to HTML, while the last row shows that 3 and 2 keep their own meanings.
    const struct {
        std::int16_t type, style;
        composer_type want_type;
        composer_style want_style;
    } raws[] = {{0, 7, composer_type::new_message, composer_style::html},
                {9, 0, composer_type::new_message, composer_style::plain},
                {3, 2, composer_type::reply_all, composer_style::markdown}};
    for (const auto& r : raws) {
        env.write([&](os::Transaction& t) {
            auto d = t.fetch_existing<CVTLocalMessage>(env.draft);
            d->set_composerType(r.type);
            d->set_composerStyle(r.style);
        });
        auto model = env.model();
        EXPECT_EQ(model->type, r.want_type) << r.type;
        EXPECT_EQ(model->style, r.want_style) << r.style;
    }

    auto model = env.model();
    model->set_recipients(recipient_type::replyto, {CVTComposerAddress("list@example.com", "")});
    // The subject is not a list of addresses, so this call must leave the recipients as they are.
    model->set_recipients(recipient_type::subject, {CVTComposerAddress("x@example.com", "")});
    EXPECT_TRUE(model->recipients(recipient_type::from).empty());
    // The reply-to address set above does not count as a recipient; a message with nothing else
    // has nobody to go to.
    EXPECT_FALSE(model->has_recipients());
    EXPECT_EQ(model->reply_to[0].display_address(), "<list@example.com>");
    // The name is shown as given, so its trailing blank stays and two blanks stand before the
    // bracket.
    EXPECT_EQ(CVTComposerAddress("A@x.org", "Ann ").display_address(), "Ann  <A@x.org>");
    // Equality is looser than the display: a different letter case and a trailing blank in the
    // mail still compare equal.
    EXPECT_EQ(CVTComposerAddress("A@x.org", "Ann"), CVTComposerAddress("a@x.org ", "ann"));
    model->end_editing = 1;
    model->subject = "Changed";
    // The copy takes over the content but not the state of the editing session: it has no folder,
    // and its end_editing is back at 0.
    auto copy = model->copy(model);
    EXPECT_NE(copy, model);
    EXPECT_FALSE(copy->composer_folder);
    EXPECT_EQ(copy->end_editing, 0);
    EXPECT_EQ(copy->subject, "Changed");
    EXPECT_EQ(copy->attachments, model->attachments);
    EXPECT_EQ(copy->reply_to, model->reply_to);

    auto listener = std::make_shared<Listener>();
    model->listeners().add(listener);
    model->set_modified(true);
    model->set_modified(false);
    EXPECT_FALSE(model->is_modified());  // applied in a later turn of the main queue
    // The modified flag alone is already false before the queue turns. Waiting for the flag that
    // stays set proves that both changes were really applied.
    ASSERT_TRUE(main_queue::spin_until([&] { return model->is_ever_modified() && !model->is_modified(); },
                                       std::chrono::seconds(60)));
    // Setting the flag and clearing it again gives a single notice for the two calls.
    EXPECT_EQ(listener->notices, 1);
    EXPECT_FALSE(model->can_send_and_archive());  // a forward never archives
}

TEST(ComposerModel, SendAndArchiveOnlyForRepliesInTheInboxWhenAllowed) {
    DraftsTestEnvironment env;
    CVTPreferenceData::shared().load(env.home.path());
    auto answered = env.served(mail_text("From: Ann <ann@example.com>\r\nTo: me@vantor.test\r\nSubject: s\r\n"));
    // This message is served with the label SENT instead of the default, which gives the table a
    // reply to a message outside the inbox.
    auto archived = env.served(mail_text("From: Ann <ann@example.com>\r\nTo: me@vantor.test\r\nSubject: t\r\n"), {"SENT"});
    const struct {
        composer_type type;
        os::ObjectID message;
        // The type of the value matters as well as its content: the integer 1 turns the option on,
        // while the text "1" and the boolean true do not.
        std::optional<PreferenceValue> preference;  // none: the default
        bool expected;
    } cases[] = {{composer_type::reply, answered, 1LL, true},
                 {composer_type::reply_all, answered, 1LL, true},
                 {composer_type::reply, answered, std::nullopt, false},  // off by default
                 {composer_type::reply, answered, 0LL, false},
                 {composer_type::reply, answered, 2LL, false},
                 {composer_type::reply, answered, std::string("1"), false},  // text is not the integer 1
                 {composer_type::reply, answered, true, false},
                 {composer_type::forward, answered, 1LL, false},
                 {composer_type::reply, archived, 1LL, false}};
    for (const auto& c : cases) {
        DraftsTestEnvironment::preferences({{"pref_send_and_archive", c.preference}});
        auto draft = env.write([&](os::Transaction& t) { return env.create(t, c.type, env.folders["INBOX"], c.message)->object_id(); });
        CVTComposerProxyMessage model(env.main_record<CVTLocalMessage>(draft));
        // Several rows share a type, so the failure text adds the row's index, taken from its
        // distance to the start of the table.
        EXPECT_EQ(model.can_send_and_archive(), c.expected) << static_cast<int>(c.type) << " case " << (&c - cases);
    }
}

TEST(ComposerSave, ModelIsWrittenBackIntoItsDraft) {
    ComposerEnvironment env;
    auto model = env.model();
    auto source = env.home.path() / "logo.png";
    env.write_file(source.string(), "png bytes");
    auto image = CVTComposerProxyMessageUtility::prepare_attach(source, true, model->composer_folder);
    // Both copies come from logo.png, so this one is stored as logo_1.png. The body set below
    // shows only logo.png, and the save must therefore leave this copy out.
    auto dropped = CVTComposerProxyMessageUtility::prepare_attach(source, true, model->composer_folder);
    ASSERT_TRUE(image && dropped);
    model->attachments.push_back(*image);
    model->attachments.push_back(*dropped);
    std::erase_if(model->attachments, [](const CVTComposerAttachment& a) { return a.name == "profile"; });
    model->to = {CVTComposerAddress("zed@example.com", "Zed")};
    model->cc = {CVTComposerAddress("bob@example.com", "Bob")};
    model->subject = "Final notes";
    // The body refers to the image by its file name in the composer folder. The save replaces that
    // name with the content id, as checked further down.
    model->html = "<p>Hi <b>Zed</b></p><img src=\"logo.png\">";
    // Ending the editing is what brings the draft's local editing flag to 0 in the save.
    model->end_editing = 1;

    env.write([&](os::Transaction& t) {
        auto d = t.fetch_existing<CVTLocalMessage>(env.draft);
        CVTComposerProxyMessageUtility::save_composer_message(d, *model, t);
        EXPECT_EQ(d->subject(), "Final notes");
        EXPECT_EQ(d->snippet(), "Hi Zed");
        EXPECT_EQ(d->local_editing_draft(), 0);
        EXPECT_EQ(env.mails(d->to()), std::vector<std::string>{"zed@example.com"});
        EXPECT_EQ(env.mails(d->cc()), std::vector<std::string>{"bob@example.com"});
        // The model held three copies and gained two images, five in all. Without the removed
        // profile and the image the body does not show, three are left: two external and one
        // internal.
        EXPECT_EQ(d->attachmentCount(), 3);  // notes.txt twice and the one image still shown
        EXPECT_EQ(d->attachmentInternalCount(), 1);
        EXPECT_EQ(d->attachmentExternalCount(), 2);
        EXPECT_EQ(d->attachmentDownloadedCount(), 3);
        std::string cid;
        for (auto& a : d->attachments()) {
            // The one internal attachment is the image, so its content id can be compared with the
            // one made when it was attached.
            if (a->external() == 0) cid = a->contentId().value_or("");
            EXPECT_TRUE(fs::exists(CVTPathUtility::attachment_path(*a)));
        }
        EXPECT_EQ(cid, image->content_id);
        EXPECT_NE(d->html()->find("src=\"cid:" + cid + "\""), std::string::npos) << *d->html();
        EXPECT_EQ(d->sender()->mail(), me);
    });
    // The model's new attachments now name their records; saving the same model again changes nothing.
    for (auto& a : model->attachments) EXPECT_FALSE(a.original_attachment_zguid.empty()) << a.name;
    // Counting the addresses before and after the second save shows whether it leaves duplicates
    // behind.
    auto addresses = env.write([](os::Transaction& t) { return t.count(os::fetch_of<CVTAddress>()); });
    env.write([&](os::Transaction& t) {
        CVTComposerProxyMessageUtility::save_composer_message(t.fetch_existing<CVTLocalMessage>(env.draft), *model, t);
        EXPECT_EQ(t.fetch_existing<CVTLocalMessage>(env.draft)->attachmentCount(), 3);
    });
    EXPECT_EQ(env.write([](os::Transaction& t) { return t.count(os::fetch_of<CVTAddress>()); }), addresses);

    // Another account as sender brings its default signature; an address no message uses any more goes.
    env.write([&](os::Transaction& t) {
        auto s = t.create<CVTSignature>();
        s->set_account(t.fetch_existing<CVTAccount>(env.second));
        s->set_signHtml("<i>other</i>");
    });
    model->sender = std::make_shared<CVTComposerRenderSender>(*env.main_record<CVTAccount>(env.second));
    model->to.clear();
    env.write([&](os::Transaction& t) {
        auto d = t.fetch_existing<CVTLocalMessage>(env.draft);
        CVTComposerProxyMessageUtility::save_composer_message(d, *model, t);
        EXPECT_EQ(d->sender()->mail(), other);
        ASSERT_TRUE(d->signature());
        EXPECT_EQ(d->signature()->signHtml(), "<i>other</i>");
        EXPECT_EQ(t.count(os::fetch_of<CVTAddress>().where(CVTAddress::k_mail == std::string("zed@example.com"))), 0);
        EXPECT_EQ(t.count(os::fetch_of<CVTAddress>().where(CVTAddress::k_mail == std::string("bob@example.com"))), 1);
    });
}

TEST(ComposerSave, ChangingTheSenderMakesASecondDraftForIt) {
    ComposerEnvironment env;
    auto model = env.model();
    model->subject = "From my alias";
    model->html = "<p>moved</p>";
    auto changed = env.write([&](os::Transaction& t) {
        auto current = t.fetch_existing<CVTLocalMessage>(env.draft);
        auto alias = t.fetch_existing<CVTAccount>(env.mine_alias);
        // The model gets its new sender before the call, and the account is fetched in the same
        // transaction that creates the draft.
        model->sender = std::make_shared<CVTComposerRenderSender>(*alias);
        auto d = CVTDraftUtility::create_sender_draft(alias, current, *model, t);
        EXPECT_NE(d->object_id(), env.draft);
        EXPECT_EQ(d->sender()->mail(), me_alias);
        // An alias sends under its own address, but the draft still belongs to the account that
        // owns the alias.
        EXPECT_EQ(d->account()->mail(), me);
        // The link to an answered message is not carried over, although the composer type is.
        EXPECT_EQ(d->replyMessage(), nullptr);
        EXPECT_EQ(d->composerType(), current->composerType());
        EXPECT_EQ(d->subject(), "From my alias");
        EXPECT_EQ(d->snippet(), "moved");
        // The model was not stripped of attachments here, so all three of the forward come along:
        // both notes and the profile.
        EXPECT_EQ(d->attachmentCount(), 3);
        EXPECT_EQ(current->subject(), "Fwd: Notes");  // the first draft stays until the composer deletes it
        // The id is returned instead of the object, as it can be used outside the transaction.
        return d->object_id();
    });
    EXPECT_TRUE(changed.valid());
}

}  // namespace
}  // namespace vantor::test
