// Copies of attachment files: never over a file of the user's, never outside the chosen folder whatever the
// name, temporary copies private and unique and removed again, and an attachment's file deleted only once
// the transaction commits.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "AttachmentTestEnvironment.h"
#include "Content/Attachments/CVTAttachmentUtility.h"
#include "Content/Attachments/ExclusiveCopy.h"
#include "Content/Attachments/ImageSize.h"
#include "Platform/System/Paths.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTLocalAttachment.h"

using namespace vantor;
using namespace vantor::test;
namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 0777;
}

class AttachmentFiles : public ::testing::Test, public ContentTestEnvironment {
protected:
    void SetUp() override {
        source = home.path() / "source.bin";
        write_file(source, "attachment bytes");
        folder = home.path() / "Export";
        fs::create_directories(folder);
    }
    std::optional<std::string> copy(const std::optional<std::string>& name) {
        return CVTAttachmentUtility::copy_attachment_to_folder(source.string(), name, folder.string());
    }
    // A downloaded attachment of a stored message; its record's identity.
    os::ObjectID downloaded_attachment(const std::string& name, const std::string& bytes) {
        auto message = stored(fetched(rfc822("Subject: holder of " + name + "\r\n", "x")));
        return write([&](os::Transaction& t) {
            auto a = t.create<CVTAttachment>();
            a->set_message(t.fetch_existing<CVTMessage>(message));
            a->set_name(name);
            std::ofstream(CVTPathUtility::attachment_path(*a), std::ios::binary) << bytes;
            a->set_downloaded(1);
            return a->object_id();
        });
    }
    std::optional<std::string> temp_copy(const os::ObjectID& id, std::optional<std::string> into = std::nullopt) {
        return write([&](os::Transaction& t) {
            return CVTAttachmentUtility::copy_to_temp_folder(*t.fetch_existing<CVTAttachment>(id), into);
        });
    }

    fs::path source, folder;
};

TEST_F(AttachmentFiles, CopyNeverReplacesAFileOfTheUser) {
    write_file(folder / "Report.pdf", "the user's own report");
    auto first = copy("Report.pdf");
    auto second = copy("Report.pdf");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(fs::path(*first), folder / "Report_1.pdf");
    EXPECT_EQ(fs::path(*second), folder / "Report_2.pdf");
    EXPECT_EQ(file_text(folder / "Report.pdf"), "the user's own report");
    EXPECT_EQ(file_text(*second), "attachment bytes");

    // A link planted under the name is not followed: the copy takes the next name.
    fs::create_symlink(home.path() / "elsewhere.txt", folder / "notes.txt");
    auto linked = copy("notes.txt");
    ASSERT_TRUE(linked);
    EXPECT_EQ(fs::path(*linked), folder / "notes_1.txt");
    EXPECT_FALSE(fs::exists(home.path() / "elsewhere.txt"));

    // No name given: the source's own.
    EXPECT_EQ(fs::path(*copy(std::nullopt)), folder / "source.bin");
    // Nothing to copy, or nowhere to put it.
    EXPECT_FALSE(CVTAttachmentUtility::copy_attachment_to_folder((home.path() / "missing").string(), "x", folder.string()));
    EXPECT_FALSE(CVTAttachmentUtility::copy_attachment_to_folder(source.string(), "x", std::nullopt));
    EXPECT_FALSE(CVTAttachmentUtility::copy_attachment_to_folder(source.string(), "x", (home.path() / "no folder").string()));
}

TEST_F(AttachmentFiles, CopyNamesFollowTheirRules) {
    struct Case {
        std::string name;
        std::string expected;  // the file name the copy gets
    };
    std::string stem300(300, 's');
    std::string long_stem(400, 'l');
    const std::vector<Case> cases{
        {"invite.vcs", "invite.ics"},
        {"INVITE.VCS", "INVITE.ics"},
        {"../x", "x"},
        {"../../etc/passwd", "passwd"},
        {"a/b", "b"},
        {std::string("nu\0l.txt", 8), "nul.txt"},
        {"evil\r\nname.pdf", "evil  name.pdf"},  // control characters never reach a name on disk
        {"\x1b[2Jclear\t.txt", " [2Jclear .txt"},
        {"..", "source.bin"},  // nothing usable left: the source's name
        {".", "source.bin"},
        {"", "source.bin"},
        {long_stem + ".pdf", long_stem.substr(0, 255 - 4) + ".pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto copied = copy(c.name);
        ASSERT_TRUE(copied);
        EXPECT_EQ(fs::path(*copied).parent_path(), folder);
        EXPECT_EQ(fs::path(*copied).filename().string(), c.expected);
        fs::remove(*copied);
    }

    // A long Excel path is cut to 230 characters before its extension; other types keep their length.
    auto excel = copy(stem300 + ".XLSX");
    ASSERT_TRUE(excel);
    EXPECT_EQ(fs::path(*excel).string().size(), 230u + 5);
    EXPECT_TRUE(excel->ends_with(".xlsx"));
    auto word = copy(std::string(240, 'w') + ".docx");
    ASSERT_TRUE(word);
    EXPECT_EQ(fs::path(*word).filename().string().size(), 245u);

    // Numbered names still fit one file name.
    auto full = long_stem.substr(0, 251) + ".pdf";
    write_file(folder / full, "taken");
    auto numbered = copy(full);
    ASSERT_TRUE(numbered);
    EXPECT_EQ(fs::path(*numbered).filename().string().size(), 255u);
    EXPECT_TRUE(numbered->ends_with("_1.pdf"));
}

// A copy into a draft that fails part-way (here at the file size limit) leaves nothing at the attachment's
// path: a later try copies again instead of taking a half file for the attachment.
TEST_F(AttachmentFiles, DraftCopiesAreWholeOrAbsent) {
    const std::string bytes(256 * 1024, 'x');
    write_file(source, bytes);
    auto message = stored(fetched(rfc822("Subject: draft\r\n", "x")));
    write([&](os::Transaction& t) {
        auto attachment = t.create<CVTLocalAttachment>();
        attachment->set_message(t.fetch_existing<CVTMessage>(message));
        {
            // Only the copy runs under the limit (the store writes nothing meanwhile).
            auto ignored = std::signal(SIGXFSZ, SIG_IGN);
            rlimit before{};
            ::getrlimit(RLIMIT_FSIZE, &before);
            rlimit small = before;
            small.rlim_cur = 64 * 1024;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
            CVTAttachmentUtility::populate_local_attachment(*attachment, false, "", 0, "big\tfile.bin", source);
            ::setrlimit(RLIMIT_FSIZE, &before);
            std::signal(SIGXFSZ, ignored);
        }
        fs::path path = CVTPathUtility::attachment_path(*attachment);
        EXPECT_EQ(path.filename(), "big file.bin");
        EXPECT_EQ(attachment->downloaded(), 0);
        EXPECT_TRUE(fs::is_empty(path.parent_path())) << "neither a half file nor a side file is left";

        CVTAttachmentUtility::populate_local_attachment(*attachment, false, "", 0, "big\tfile.bin", source);
        EXPECT_EQ(attachment->downloaded(), 1);
        EXPECT_EQ(fs::file_size(path), bytes.size());
        EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
    });
}

TEST_F(AttachmentFiles, TemporaryCopiesArePrivateUniqueAndRemoved) {
    auto id = downloaded_attachment("invoice.pdf", "invoice bytes");
    auto first = temp_copy(id);
    auto second = temp_copy(id);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    auto private_root = paths::user_temporary();
    for (const auto& copy : {fs::path(*first), fs::path(*second)}) {
        EXPECT_EQ(copy.filename(), "invoice.pdf");  // the name the user knows
        EXPECT_EQ(copy.parent_path().parent_path(), private_root);
        EXPECT_EQ(mode_of(copy.parent_path()), 0700u);
        EXPECT_EQ(mode_of(copy), 0600u);
        EXPECT_EQ(file_text(copy), "invoice bytes");
    }
    EXPECT_EQ(mode_of(private_root), 0700u);

    EXPECT_TRUE(CVTAttachmentUtility::remove_temp_copy(*first));
    EXPECT_FALSE(fs::exists(fs::path(*first).parent_path()));
    // Only copies are removed this way, never a file of the user's.
    write_file(folder / "keep.txt", "mine");
    EXPECT_FALSE(CVTAttachmentUtility::remove_temp_copy((folder / "keep.txt").string()));
    EXPECT_TRUE(fs::exists(folder / "keep.txt"));
    // Leftovers of an earlier run go at start-up.
    EXPECT_EQ(CVTAttachmentUtility::remove_temp_copies(private_root), 1);
    EXPECT_FALSE(fs::exists(*second));

    // A shared folder is refused; a private one of the caller's is used.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    EXPECT_FALSE(temp_copy(id, folder.string()));
    fs::permissions(folder, fs::perms::owner_all);
    auto inside = temp_copy(id, folder.string());
    ASSERT_TRUE(inside);
    EXPECT_EQ(fs::path(*inside).parent_path().parent_path(), folder);

    // Not downloaded: no copy.
    write([&](os::Transaction& t) { t.fetch_existing<CVTAttachment>(id)->set_downloaded(0); });
    EXPECT_FALSE(temp_copy(id));
}

TEST_F(AttachmentFiles, DeletedFileGoesOnlyWhenTheTransactionCommits) {
    auto id = downloaded_attachment("photo.jpg", "jpeg bytes");
    auto path = write([&](os::Transaction& t) { return CVTPathUtility::attachment_path(*t.fetch_existing<CVTAttachment>(id)); });
    EXPECT_THROW(write([&](os::Transaction& t) {
                     auto a = t.fetch_existing<CVTAttachment>(id);
                     EXPECT_TRUE(CVTAttachmentUtility::delete_attachment_file(*a));
                     t.remove(a);
                     throw std::runtime_error("rolled back");
                 }),
                 std::runtime_error);
    EXPECT_EQ(file_text(path), "jpeg bytes");
    write([&](os::Transaction& t) {
        auto a = t.fetch_existing<CVTAttachment>(id);
        EXPECT_TRUE(CVTAttachmentUtility::delete_attachment_file(*a));
        t.remove(a);
    });
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(fs::path(path).parent_path()));
}

}  // namespace

// Whole-file writes, synced or not (an unsynced one swaps the new file in): the new bytes take the place of a
// file or a link, a folder in the way stays as it was, and no side file is left either way.
TEST(AtomicWrites, TheNewFileTakesThePlaceOfTheOldOrNothingChanges) {
    auto folder = fs::temp_directory_path() / ("vantor-atomic-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    auto entries = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
        return names;
    };
    for (bool synced : {true, false}) {
        SCOPED_TRACE(synced ? "synced" : "unsynced");
        fs::remove_all(folder);
        fs::create_directories(folder);
        auto file = folder / "page.html";
        write_file_atomically(file, "first", synced);
        write_file_atomically(file, "second, longer", synced);
        EXPECT_EQ(read_file(file), "second, longer");

        auto outside = folder / "outside.txt";
        write_file(outside, "kept");
        auto link = folder / "link.html";
        fs::create_symlink(outside, link);
        write_file_atomically(link, "page", synced);
        EXPECT_FALSE(fs::is_symlink(link));
        EXPECT_EQ(read_file(link), "page");
        EXPECT_EQ(read_file(outside), "kept");

        auto in_the_way = folder / "folder.html";
        fs::create_directories(in_the_way / "inside");
        EXPECT_THROW(write_file_atomically(in_the_way, "page", synced), std::system_error);
        EXPECT_TRUE(fs::is_directory(in_the_way / "inside"));

        EXPECT_EQ(entries(), (std::set<std::string>{"page.html", "outside.txt", "link.html", "folder.html"}));
    }
    fs::remove_all(folder);
}

// An image's size is read from its header before any pixel is decoded: a header of a few bytes that declares
// billions of pixels is refused without allocating them, and only an image that decodes counts as one.
TEST(ImageSize, ReadsDecodableImagesAndRefusesHugeDeclaredOnes) {
    g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3, 2);
    gdk_pixbuf_fill(pixbuf, 0x336699ff);
    gchar* buffer = nullptr;
    gsize size = 0;
    ASSERT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
    std::string png(buffer, size);
    g_free(buffer);

    // A GIF whose screen and only frame are 60,000 x 60,000 pixels (14 GB of pixels), with a one-pixel body.
    auto gif = [](unsigned char w_lo, unsigned char w_hi) {
        const unsigned char bytes[] = {'G', 'I', 'F', '8', '9', 'a', w_lo, w_hi, w_lo, w_hi, 0x80, 0, 0,
                                       0, 0, 0, 0xff, 0xff, 0xff,                      // two colours
                                       0x2c, 0, 0, 0, 0, w_lo, w_hi, w_lo, w_hi, 0,  // the frame
                                       0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
        return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::pair<int, int>> size;
    } cases[] = {
        {"png", png, std::pair{3, 2}},
        {"one-pixel gif", gif(1, 0), std::pair{1, 1}},
        {"huge gif", gif(0x60, 0xea), std::nullopt},
        {"png cut after its header", png.substr(0, 40), std::nullopt},
        {"not an image", "plain text, not pixels", std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = image_size_of(c.bytes);
        ASSERT_EQ(got.has_value(), c.size.has_value());
        if (got) {
            EXPECT_EQ(std::pair(got->width, got->height), *c.size);
        }
    }
}
