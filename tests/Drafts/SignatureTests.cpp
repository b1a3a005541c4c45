// Which signature an account's drafts take, its text per style, and editing a signature through its model.
#include "DraftsTestEnvironment.h"
#include "Drafts/Signatures/CVTSignatureProxySender.h"
#include "Drafts/Signatures/CVTSignatureUtility.h"
#include "Store/Model/CVTSignature.h"
#include "Store/Model/CVTSignatureAttachment.h"

namespace vantor::test {
namespace {

namespace fs = std::filesystem;

// The first part checks the choice of signature: signDefault wins over signGmail, and with neither
// set the first one made is taken. The second part checks that each style reads its own text.
TEST(Signatures, DefaultSignatureAndTextPerStyle) {
    DraftsTestEnvironment env;
    const struct {
        const char* name;
        // In the last row the Gmail signature is made first, {0, 1}, and the default second, {1,
        // 0}; index 1 is expected, so the flag outweighs the order.
        std::vector<std::pair<int, int>> flags;  // (signDefault, signGmail) of each signature, made in order
        int expected;                            // index of the default, -1 for none
    } cases[] = {{"none", {}, -1}, {"all flags 0: the first", {{0, 0}}, 0}, {"gmail one", {{0, 0}, {0, 1}}, 1},
                 {"default beats gmail", {{0, 1}, {1, 0}}, 1}};
    for (const auto& c : cases) {
        env.write([&](os::Transaction& t) {
            // A new account for each row keeps signatures of earlier rows out of the choice.
            auto account = t.create<CVTAccount>();
            std::vector<std::shared_ptr<CVTSignature>> made;
            for (auto [def, gmail] : c.flags) {
                auto s = t.create<CVTSignature>();
                s->set_account(account);
                s->set_signDefault(static_cast<std::int16_t>(def));
                s->set_signGmail(static_cast<std::int16_t>(gmail));
                made.push_back(s);
            }
            auto chosen = CVTSignatureUtility::default_signature(*account);
            // The expected index is used only when it isn't negative, so -1 turns into null and
            // never reaches the vector.
            EXPECT_EQ(chosen, c.expected < 0 ? nullptr : made[static_cast<std::size_t>(c.expected)]) << c.name;
        });
    }
    env.write([](os::Transaction& t) {
        auto s = t.create<CVTSignature>();
        s->set_signHtml("<b>h</b>");
        s->set_signText("t");
        EXPECT_EQ(CVTSignatureUtility::signature_text(*s, composer_style::html), "<b>h</b>");
        EXPECT_EQ(CVTSignatureUtility::signature_text(*s, composer_style::plain), "t");
        // Markdown has no text of its own: the result is empty although both other texts are set.
        EXPECT_EQ(CVTSignatureUtility::signature_text(*s, composer_style::markdown), std::nullopt);
    });
}

// Follows a signature from store to model and back: cid references become file names for editing,
// and saving turns them into cid again and drops the image that the edited HTML no longer shows.
TEST(Signatures, EditedSignatureIsSavedWithTheImagesItStillShows) {
    DraftsTestEnvironment env;
    auto signature = env.write([&](os::Transaction& t) {
        auto s = t.create<CVTSignature>();
        s->set_account(t.fetch_existing<CVTAccount>(env.mine));
        CVTPathUtility::create_signature_folder(*s);
        s->set_signHtml("<p>Me</p><img src=\"cid:logo\"><img src=\"cid:stamp\">");
        for (const char* name : {"logo", "stamp"}) {
            auto a = t.create<CVTSignatureAttachment>();
            a->set_name(std::string(name) + ".png");
            // The content id has no extension while the name has one, so the checks can tell which
            // of the two a reference uses.
            a->set_contentId(name);
            a->set_external(0);
            a->set_downloaded(1);
            a->set_is_signature(1);
            a->set_signature(s);
            env.write_file(CVTPathUtility::attachment_path(*a), name);
        }
        return s->object_id();
    });
    auto model = CVTSignatureProxySenderUtility::create_signature_sender(env.main_record<CVTSignature>(signature),
                                                                         composer_appearance::dark);
    EXPECT_NE(model->html.find("color-scheme:dark"), std::string::npos);
    EXPECT_TRUE(model->is_signature());
    EXPECT_FALSE(model->has_recipients());
    EXPECT_NE(model->html.find("<img src=\"logo.png\"><img src=\"stamp.png\">"), std::string::npos);
    ASSERT_EQ(model->attachments.size(), 2u);
    for (auto& a : model->attachments) EXPECT_TRUE(fs::exists(a.local_url));
    // The path is derived from the attachment's record, which the save is going to remove, so it
    // has to be fetched beforehand.
    auto stamp_file = env.write([&](os::Transaction& t) {
        for (auto& a : t.fetch_existing<CVTSignature>(signature)->signature_attachments())
            if (a->name() == "stamp.png") return CVTPathUtility::attachment_path(*a);
        return std::string();
    });

    // Leaves out stamp.png, which is all that marks this image for removal; the model's
    // attachments list isn't touched.
    model->html = "<p>Me, <i>again</i></p><img src=\"logo.png\">";
    auto copy = model->copy(model);
    auto save = std::make_shared<CVTSaveSignatureDataOperation>();
    save->signature_sender = copy;
    env.run({save}, std::chrono::seconds(60));
    ASSERT_EQ(save->typed_result(), true) << (save->error() ? save->error()->what() : "");
    env.write([&](os::Transaction& t) {
        auto s = t.fetch_existing<CVTSignature>(signature);
        // The plain text is derived from the new HTML: the tags fall away, the image adds nothing,
        // and "Me, " and "again" join up.
        EXPECT_EQ(s->signText(), "Me, again");
        // Asserted, since the next line reads the first element.
        ASSERT_EQ(s->signature_attachments().size(), 1u);
        EXPECT_EQ(s->signature_attachments()[0]->name(), "logo.png");
        EXPECT_NE(s->signHtml()->find("src=\"cid:logo\""), std::string::npos) << *s->signHtml();
    });
    // Dropping the image has to delete its file as well as its record.
    EXPECT_FALSE(fs::exists(stamp_file));

    // Without a signature_sender the operation still finishes, and reports the missing signature
    // as its error.
    auto missing = std::make_shared<CVTSaveSignatureDataOperation>();
    env.run({missing}, std::chrono::seconds(60));
    EXPECT_EQ(missing->error(), CVTError(data_error::missing_signature));
}

}  // namespace
}  // namespace vantor::test
