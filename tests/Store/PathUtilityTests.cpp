/*
 * Checks how names and records become paths: file names are cleaned, downloads get a folder, and
 * accounts, messages and attachments get their places below the store's files folder. The name
 * tests work on plain strings and a temporary directory. The PathUtility fixture adds a store,
 * because those paths are put together from a record's zguid and its links to a message, signature
 * or account. Several of the calls create directories as they answer, so the tests check what
 * exists on disk as well as the path.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Core/Errors/CVTError.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Files/SafeFileName.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAlias.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTSignature.h"
#include "Store/Model/CVTSignatureAttachment.h"
#include "StoreTestEnvironment.h"
#include "TempHome.h"

namespace vantor::test {
namespace {

namespace fs = std::filesystem;
using os::Transaction;

// A name is cut to what follows its last slash, and names that mean a folder, such as a lone dot
// or two, become empty. An empty result tells the caller there is no usable name.
TEST(SafeFileName, NamesFromMailNeverLeaveTheirFolder) {
    struct Case {
        std::string name, expected;
    };
    // A control character turns into one space, so a carriage return with a line feed gives two,
    // while a zero byte and the bidirectional controls vanish. A name made of nothing but such
    // characters ends up empty. Accented letters and an incomplete byte sequence pass unchanged.
    // The explicit length 7 keeps the zero byte, where a plain literal would stop.
    const Case cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../etc/passwd", "passwd"},
        {"/absolute/path.txt", "path.txt"},
        {"dir/", ""},
        {"..", ""},
        {".", ""},
        {std::string("a\0b.txt", 7), "ab.txt"},
        {"..hidden", "..hidden"},
        {"", ""},
        // Control characters never reach a name on disk.
        {"evil\r\nname.pdf", "evil  name.pdf"},
        {"tab\there\x1b[31m.txt", "tab here [31m.txt"},
        {"del\x7f c1\xc2\x85.txt", "del  c1 .txt"},
        {"caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},
        {"\r\n", ""},
        // Bidirectional controls would show "con\u202etxt.exe" as "conexe.txt": they go.
        {"con\u202etxt.exe", "contxt.exe"},
        {"\u2066a\u2067b\u2068c\u2069\u202a\u202b\u202c\u202d.sh", "abc.sh"},
        {"\u200e\u200fx\u061c.txt", "x.txt"},
        {"\u202e", ""},
        {"\xe2\x80", "\xe2\x80"},
    };
    for (auto& c : cases) EXPECT_EQ(safe_file_name(c.name), c.expected) << c.name;

    std::string long_name(300, 'x');
    // 304 bytes go in and the limit comes out exactly, with the extension kept, so the cut is
    // taken from the part before it.
    auto capped = safe_file_name(long_name + ".pdf");
    EXPECT_EQ(capped.size(), max_file_name_bytes);
    EXPECT_TRUE(capped.ends_with(".pdf"));
    std::string accents;
    // Makes 400 bytes of two-byte letters. An odd size after the cut would mean that a letter was
    // split.
    for (int i = 0; i < 200; ++i) accents += "é";  // two bytes each
    auto cut = safe_file_name(accents);
    EXPECT_LE(cut.size(), max_file_name_bytes);
    EXPECT_EQ(cut.size() % 2, 0u) << "never half a character";

    // The name must be a single plain component: the parent folder and a name with a slash both
    // throw. A slash at the end of the folder is not doubled.
    EXPECT_THROW(join_inside("/tmp/a", ".."), CVTError);
    EXPECT_THROW(join_inside("/tmp/a", "b/c"), CVTError);
    EXPECT_EQ(join_inside("/tmp/a/", "b"), fs::path("/tmp/a/b"));
}

// Saves go to the desktop's Downloads folder; a desktop naming none (or the home folder, its way of saying none)
// gets "Downloads" in the home folder, made private when missing and left as it is when there.
TEST(DownloadsFolder, FallsBackToThePrivateDownloadsOfHome) {
    TempDir dir;
    auto home = dir.path() / "home";
    auto chosen = dir.path() / "chosen";
    fs::create_directories(home);
    fs::create_directories(chosen);
    EXPECT_EQ(CVTPathUtility::downloads_folder_for(chosen.c_str(), home), chosen.string());
    // A null pointer, an empty text and the home folder itself all count as no choice. The first
    // pass has to make the folder and the other two find it there.
    for (const char* none : {static_cast<const char*>(nullptr), "", home.c_str()}) {
        EXPECT_EQ(CVTPathUtility::downloads_folder_for(none, home), (home / "Downloads").string());
        // The mask leaves just the read, write and execute bits to compare.
        EXPECT_EQ(fs::status(home / "Downloads").permissions() & fs::perms::all, fs::perms::owner_all);
    }
    // Opens the existing folder to the group, so that a call which tightened it again would show.
    fs::permissions(home / "Downloads", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_EQ(CVTPathUtility::downloads_folder_for(nullptr, home), (home / "Downloads").string());
    EXPECT_EQ(fs::status(home / "Downloads").permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // A file in its place leaves nowhere to save.
    auto other = dir.path() / "other";
    fs::create_directories(other);
    std::ofstream(other / "Downloads") << "a file";
    EXPECT_EQ(CVTPathUtility::downloads_folder_for(nullptr, other), std::nullopt);
}

class PathUtility : public ::testing::Test {
protected:
    StoreTestEnvironment env;
};

TEST_F(PathUtility, AttachmentFilesAreDistinctAndInsideTheirMessageFolder) {
    env.write([&](Transaction& t) {
        auto account = t.create<CVTAccount>();
        auto message = t.create<CVTMessage>();
        message->set_account(account);
        auto draft = t.create<CVTLocalMessage>();
        draft->set_account(account);
        // Takes a CVTMessage as owner, so the same helper serves the draft too, as CVTLocalMessage
        // derives from it.
        auto make = [&](std::optional<std::string> name, std::shared_ptr<CVTMessage> owner) {
            auto a = t.create<CVTAttachment>();
            a->set_name(name);
            a->set_message(owner);
            return CVTPathUtility::attachment_path(*a);
        };
        // Two attachments with the same name keep that name on disk, so they can differ only in
        // the folder made for each.
        auto first = make("same.pdf", message);
        auto second = make("same.pdf", message);
        EXPECT_NE(first, second);
        EXPECT_EQ(fs::path(first).filename(), "same.pdf");
        EXPECT_EQ(fs::path(second).filename(), "same.pdf");
        EXPECT_TRUE(fs::is_directory(fs::path(first).parent_path())) << "ready to be written";

        fs::path message_folder = CVTPathUtility::message_folder(*message, false);
        EXPECT_EQ(message_folder.parent_path().filename(), "AMessages");
        EXPECT_EQ(message_folder.filename(), *message->zguid());
        // Just the last part of the name survives, so the file stays two levels below the message
        // folder like any other: message folder, attachment folder, file.
        auto hostile = fs::path(make("../../../../outside.txt", message));
        EXPECT_EQ(hostile.parent_path().parent_path(), message_folder);
        EXPECT_EQ(hostile.filename(), "outside.txt");

        auto unnamed = t.create<CVTAttachment>();
        unnamed->set_message(message);
        // Without a name the attachment's own zguid serves as the file name, so the path still
        // ends in a file.
        EXPECT_EQ(fs::path(CVTPathUtility::attachment_path(*unnamed)).filename(), *unnamed->zguid());

        auto local = fs::path(make("a.txt", draft));
        // Drafts have their folder marked with a local_ prefix before the zguid.
        EXPECT_EQ(local.parent_path().parent_path().filename(), "local_" + *draft->zguid());

        // With no message there is no folder to put the file in, so asking for the path throws.
        // ADD_FAILURE is reached when nothing was thrown.
        auto loose = t.create<CVTAttachment>();
        try {
            CVTPathUtility::attachment_path(*loose);
            ADD_FAILURE();
        } catch (const CVTError& e) {
            EXPECT_TRUE(e.is(data_error::missing_message));
        }
    });
}

TEST_F(PathUtility, SignatureAttachmentsNeverCreateTheSignatureFolder) {
    env.write([&](Transaction& t) {
        auto account = t.create<CVTAccount>();
        auto signature = t.create<CVTSignature>();
        signature->set_account(account);
        auto image = t.create<CVTSignatureAttachment>();
        image->set_is_signature(1);
        image->set_name("logo.png");
        image->set_signature(signature);
        auto path = fs::path(CVTPathUtility::attachment_path(*image));
        // Unlike the path of a message's attachment, which comes with its folder made, this one is
        // merely computed.
        EXPECT_FALSE(fs::exists(CVTPathUtility::signature_folder(*signature)));
        EXPECT_EQ(path.parent_path().parent_path(), fs::path(CVTPathUtility::signature_folder(*signature)));

        // Marked as a signature attachment but linked to no signature, so no folder can be derived
        // and the call throws.
        auto orphan = t.create<CVTSignatureAttachment>();
        orphan->set_is_signature(1);
        EXPECT_THROW(CVTPathUtility::attachment_path(*orphan), CVTError);
    });
}

TEST_F(PathUtility, AccountTreeIsMadeOnceWithItsInformationFile) {
    env.write([&](Transaction& t) {
        auto account = t.create<CVTAccount>();
        account->set_mail("me@example.com");
        account->set_imageData(os::Blob{1, 2, 3});
        // Has no mail, so its information file has to say None where the account's shows the
        // address.
        auto alias = t.create<CVTAlias>();
        alias->set_alias(1);
        auto read = [](const fs::path& file) {
            std::ifstream in(file);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        fs::path folder = CVTPathUtility::create_account_folders(*account);
        EXPECT_EQ(folder, env.files() / *account->zguid());
        for (const char* sub : {"AIcon", "AMessages", "ASignatures"}) EXPECT_TRUE(fs::is_directory(folder / sub));
        EXPECT_EQ(read(folder / "aainfo.txt"), "account: me@example.com");
        // The three bytes of imageData are written out as the icon, so the size shows that the
        // file holds them and no more.
        EXPECT_EQ(fs::file_size(folder / "AIcon" / "icon.png"), 3u);
        EXPECT_EQ(read(CVTPathUtility::create_account_folders(*alias) / fs::path("aainfo.txt")), "alias: None");

        // A marker file: if the second call cleared or rebuilt the tree instead of refusing, it
        // would be gone.
        std::ofstream(folder / "AMessages" / "keep.txt") << "x";
        try {
            CVTPathUtility::create_account_folders(*account);
            ADD_FAILURE();
        } catch (const CVTError& e) {
            EXPECT_TRUE(e.is(path_error::already_exist));
        }
        EXPECT_TRUE(fs::exists(folder / "AMessages" / "keep.txt"));

        EXPECT_EQ(fs::path(CVTPathUtility::render_file_path(*account)).filename(), *account->zguid());
        // Without a zguid the render file falls back to a fixed name, while the account folder has
        // no fallback and throws.
        account->set_zguid(std::nullopt);
        EXPECT_EQ(fs::path(CVTPathUtility::render_file_path(*account)).filename(), "guid");
        try {
            CVTPathUtility::account_folder(*account);
            ADD_FAILURE();
        } catch (const CVTError& e) {
            EXPECT_TRUE(e.is(data_error::missing_zguid));
        }
        // Comes last, since the calls above need this base path. The alias is used because it
        // still has its zguid, so the missing base path is the one reason to fail.
        CVTConfig::shared().app_file_path.reset();
        try {
            CVTPathUtility::account_folder(*alias);
            ADD_FAILURE();
        } catch (const CVTError& e) {
            EXPECT_TRUE(e.is(path_error::invalid_file_path));
        }
    });
}

}  // namespace
}  // namespace vantor::test
