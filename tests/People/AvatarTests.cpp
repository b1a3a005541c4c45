// The avatar system against real parts: a store file, files in a temporary icons folder, and Gravatar and the icon
// storage service played by the test server. Fetch jobs with sources of the test's own show the job's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <cstring>
#include <fstream>

#include "AccountsTestEnvironment.h"
#include "GmailTestServer.h"
#include "People/AvatarSettings.h"
#include "People/CVTIconCellUtility.h"
#include "People/CVTIconGmailOperation.h"
#include "People/CVTIconGravatarOperation.h"
#include "People/CVTIconManager.h"
#include "People/CVTIconStorageOperation.h"
#include "People/Contacts/CVTContactImportOperation.h"
#include "Content/Neighbours/CVTContactUtility.h"
#include "People/PeopleInstall.h"
#include "Core/Singletons/CVTPreferenceData.h"
#include "Core/Utilities/StringHelpers.h"
#include "Platform/Foundation/AsciiCase.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTIcon.h"
#include "Store/Model/CVTMessage.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testpeer::GmailTestServer;

// Returns encoded PNG bytes, not a decoded picture. The server can store the bytes as they are,
// while a FakeSource needs them passed through decode_image first.
std::string png(int side, unsigned char red = 200, unsigned char green = 40, unsigned char blue = 40) {
    return GmailTestServer::square_png(side, red, green, blue);
}

// A PNG whose header declares width by height pixels, with a valid header checksum and no pixel data.
std::string png_declaring(std::uint32_t width, std::uint32_t height) {
    // PNG stores integers with the most significant byte first, whatever the machine's own order.
    // For example 100000 is 0x000186A0 and becomes the bytes 00 01 86 A0.
    auto be32 = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    // The chunk type comes first, then 4 bytes of width, 4 of height and 5 single bytes: 8 bits
    // per channel, colour type 6 (RGBA), and zeros for compression, filter and interlace. The
    // length written later is 13 because it counts 4 + 4 + 5 and leaves out the type.
    std::string ihdr = "IHDR" + be32(width) + be32(height) + std::string{8, 6, 0, 0, 0};
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char byte : ihdr) {
        crc ^= byte;
        // Bitwise CRC-32 as PNG defines it. Subtracting the low bit from zero gives a mask of all
        // ones when the bit is set and zero when it is not, so the polynomial is mixed in only for
        // set bits. The checksum covers type and data but not the length, which is why ihdr starts
        // with the type.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    // The signature is given its length of 8 explicitly. The header chunk follows as length, type
    // with data, and inverted checksum; then comes an IDAT chunk of length 0, so a decoder learns
    // the size but finds no pixels.
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(~crc) + be32(0) + "IDAT" + be32(0x35af061e);
}

// Creates missing parent folders, so a case can name a file in an account folder that does not
// exist yet. The stream is a temporary that closes at the end of the statement, so the bytes are
// in the file when the function returns.
void write_file(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// One server serves the whole test process: it is built and started on the first call, and later
// calls reuse it. Pictures, faults and logged requests therefore outlive a test unless they are
// cleared. A failed start is reported again on each call, so the tests that use the server show
// it.
GmailTestServer& peer() {
    static GmailTestServer server = [] {
        testpeer::ServerOptions options;
        options.quota_enabled = false;
        return GmailTestServer(options);
    }();
    static bool started = server.start();
    EXPECT_TRUE(started);
    return server;
}

// A source of the test's own: answers its picture (or fails) and counts how often it was asked.
struct FakeSource : CVTIconSourceOperation {
    // The maker copies this from the record's shadow, and execute puts it into the answer
    // unchanged.
    std::optional<std::string> mail;
    icon_module_type type = icon_module_type::icon_contacts;
    AvatarImagePtr image;
    bool fail = false;
    // Points at a counter in the fixture, so the fixture must outlive the operation. It may be
    // null, in which case nothing is counted.
    std::atomic<int>* asked = nullptr;
    void execute() override {
        // Counted before the failure below, so a source that throws still shows up as asked.
        if (asked) ++*asked;
        if (fail) throw CVTError(icon_error::contacts_not_authorized);
        CVTIconFetch answer;
        answer.mail = mail;
        answer.icon_type = type;
        answer.image = image;
        // Set even when image is null: having no picture is a proper answer, different from the
        // failure thrown above.
        answer.valid = true;
        finish_result(std::move(answer));
    }
};

// Each test has its own environment and icons folder, but the icon manager, the preferences, the
// avatar settings and the server are shared by the process. The constructor therefore points the
// manager at this test's folder, and the destructor undoes shared state. The member order matters
// too: icons is computed from env, so env must be declared first.
struct Avatars : ::testing::Test {
    test::AccountsTestEnvironment env;
    fs::path icons = env.home.path() / "Icons";
    // One counter for each source position: contacts, Gmail, Gravatar, storage. They are atomic so
    // that an operation can count from whichever thread it runs on.
    std::atomic<int> asked[4] = {0, 0, 0, 0};

    // The services are installed before the manager is used, and the icon path is set before the
    // folders are created, since they are created under that path. The preference is switched on
    // here because the manager asks no source while it is off.
    Avatars() {
        people::install(*env.services);
        CVTPreferenceData::shared().set_value("pref_show_icons", 1LL);
        auto& manager = CVTIconManager::shared();
        manager.set_icon_path(icons.string());
        manager.create_icon_folders();
        manager.active = true;
    }
    // Waiting comes first because the source makers hold this fixture's address and running
    // sources write to its counters; a job still running after the destructor would touch freed
    // memory. The settings, faults and request log are then reset for the next test.
    ~Avatars() override {
        CVTIconManager::shared().wait_until_idle();
        AvatarSettings::reset_current();
        peer().clear_faults();
        peer().clear_requests();
    }

    // Sources answering the given pictures (nullptr: no picture) in the job's order.
    std::vector<CVTIconSourceMaker> sources(std::vector<AvatarImagePtr> images, int failing = -1) {
        // The position in images decides the type, so index 2 is always the Gravatar source. This
        // array and asked both have four entries, so a test may pass at most four pictures.
        const icon_module_type types[] = {icon_module_type::icon_contacts, icon_module_type::icon_gmail,
                                          icon_module_type::icon_gravatar, icon_module_type::icon_storage};
        std::vector<CVTIconSourceMaker> makers;
        for (std::size_t i = 0; i < images.size(); ++i) {
            // The maker copies the picture, type and index, since the loop variables are gone when
            // the job calls it. Each call builds a fresh operation for the sender in the shadow it
            // is given.
            makers.push_back([this, i, image = images[i], type = types[i], failing](const CVTIconShadow& shadow) {
                auto op = make_op<FakeSource>();
                op->mail = shadow.mail;
                op->type = type;
                op->image = image;
                // The default of -1 matches no index, so no source fails; 0 makes the contacts
                // source throw.
                op->fail = int(i) == failing;
                op->asked = &asked[i];
                return op;
            });
        }
        return makers;
    }

    // The flags are in the order contact, gmail, gravatar, storage and default to zero. In these
    // tests fetched is 0 for a sender not fetched yet, 1 for a fetch that has not finished and 2
    // for a finished one.
    void icon_record(const std::string& mail, std::int16_t fetched, std::array<std::int16_t, 4> flags = {}) {
        env.write([&](os::Transaction& t) {
            auto icon = t.create<CVTIcon>();
            icon->set_mail(mail);
            icon->set_fetched(fetched);
            icon->set_contact(flags[0]);
            icon->set_gmail(flags[1]);
            icon->set_gravatar(flags[2]);
            icon->set_storage(flags[3]);
            return 0;
        });
    }
    // Gives null when the sender has no record, which the reset test relies on.
    std::shared_ptr<CVTIcon> record(const std::string& mail) {
        return env.store->main_context().fetch_one<CVTIcon>(os::fetch_of<CVTIcon>().where(CVTIcon::k_mail == mail));
    }

    CVTGetIconResult lookup(const std::string& mail, const std::string& name, bool bw = false) {
        auto& manager = CVTIconManager::shared();
        CVTGetIconInfo info;
        info.mail = normalised_key(mail);
        info.user_name = normalised_key(name);
        info.bw = bw;
        info.icon_path = icons.string();
        info.icon_extension = "png";
        info.gmail_path = (icons / "Gmail").string();
        info.person_module = manager.person_module();
        auto op = make_op<CVTIconGetOperation>();
        op->icon_info = info;
        env.run({op});
        // The message after << is evaluated only when the expectation fails, so error() is not
        // dereferenced when there is no error.
        EXPECT_FALSE(op->error()) << op->error()->text();
        // A missing result becomes an empty one, so the caller's own expectations fail instead of
        // the test crashing on an empty optional.
        return op->typed_result().value_or(CVTGetIconResult{});
    }

    // Runs a single fetch job for one sender with the given sources, without the manager. The
    // sender needs a record first, otherwise the job gives no result. Pictures are saved at a side
    // of 32, whatever size the source delivered.
    std::optional<CVTSaveIconData> fetch(const std::string& mail, std::vector<CVTIconSourceMaker> makers) {
        auto job = make_op<CVTIconFetchOperation>();
        job->icon_path = icons.string();
        job->icon_extension = "png";
        job->icon_size = 32.0;
        job->force_mail = mail;
        job->sources = std::move(makers);
        env.run({job});
        EXPECT_FALSE(job->error());
        return job->typed_result();
    }

    // Runs one real source on its own, outside a fetch job, so its answer can be seen before the
    // job's choosing and saving. Errors are not checked here; callers assert that there is a
    // result.
    template <class Op>
    std::optional<CVTIconFetch> run_source(const std::string& mail) {
        auto op = make_op<Op>();
        op->mail = mail;
        env.run({op});
        return op->typed_result();
    }

    // Points the services at the test server. The Gravatar base ends in a slash because the
    // address's key is appended to it. With storage false the storage settings keep their
    // defaults, which leaves that service unconfigured. The log is cleared so that request counts
    // start from zero.
    void use_peer(bool storage = true) {
        AvatarSettings settings;
        settings.gravatar_url = peer().base_url() + "/avatar/";
        if (storage) {
            settings.storage_url = peer().base_url() + "/api/big";
            settings.storage_auth_header = GmailTestServer::default_storage_header;
            settings.storage_credential = GmailTestServer::default_storage_credential;
        }
        AvatarSettings::set_current(settings);
        peer().clear_requests();
    }
    // Returns copies in the order the server logged them, so the result stays valid after
    // clear_requests.
    std::vector<testpeer::LoggedRequest> requests(const std::string& path_start) {
        std::vector<testpeer::LoggedRequest> found;
        for (auto& request : peer().requests())
            if (request.path.starts_with(path_start)) found.push_back(request);
        return found;
    }
};

TEST_F(Avatars, InitialsKeysAndColoursFollowTheirTable) {
    struct Case {
        std::string mail, name;
        bool bw;
        // No value here means that no key is expected at all, while a missing colour only means
        // that the index is not checked for that row.
        std::optional<std::string> key;
        std::optional<std::size_t> colour;
    };
    // The key is the cleaned name, "_p_" and the initial, with "_bw" added for grey. Quotes and
    // the trailing dot are dropped, so "\"ann.\"" gives "ann_p_a". An empty name falls back to the
    // mail, but a name made only of quotes and dots gives no key even though the mail is present.
    // The colour follows from the whole key, so grey lands on another row: 18 instead of 54.
    const std::vector<Case> cases = {
        {"support@example.com", "support", false, "support_p_s", 54},
        {"support@example.com", "support", true, "support_p_s_bw", 18},
        {"x@example.com", "\xC3\xA9", false, "\xC3\xA9_p_\xC3\xA9", 6},
        {"ann@example.com", "\"ann.\"", false, "ann_p_a", std::nullopt},
        {"ann@example.com", "", false, "ann@example.com_p_a", std::nullopt},
        {"ann@example.com", "\"...\"", false, std::nullopt, std::nullopt},
        {"", "", false, std::nullopt, std::nullopt},
    };
    CVTPersonModuleIcon module;
    // An assertion that stops the test, because rows 54 and 57 are indexed below; with 58 rows, 57
    // is the last valid index.
    ASSERT_EQ(module.person_colors().size(), 58u);
    for (const auto& c : cases) {
        auto key = CVTPersonModuleIcon::person_icon_key(c.mail, c.name, c.bw);
        EXPECT_EQ(key, c.key) << c.name;
        if (key && c.colour) {
            EXPECT_EQ(module.color_index_for_key(*key), c.colour) << *key;
        }
    }
    // The colour table's rows as given (index 54 and the last one).
    EXPECT_DOUBLE_EQ(module.person_colors()[54].hue, 0.45);
    EXPECT_DOUBLE_EQ(module.person_colors()[57].brightness, 0.34);
}

TEST_F(Avatars, AnInitialsPictureIsDrawnOnceThenReadFromItsFile) {
    auto module = CVTIconManager::shared().person_module();
    auto first = module->person_icon("support@example.com", "support", false);
    ASSERT_TRUE(first && first->image && first->path);
    // The file is named after the key, so the same name and variant lead to the same file after a
    // restart.
    EXPECT_EQ(fs::path(*first->path), icons / "Person" / "support_p_s.png");
    EXPECT_EQ(first->image->width(), 40);
    // The square's colour is the key's (index 54), around a white letter.
    auto rgb = module->person_colors()[54].rgb();
    // The first pixel is the top left corner, where the letter does not reach, so it shows the
    // plain background. Colour channels run from 0 to 1 and are scaled to 0 to 255; the tolerance
    // of 2 absorbs rounding in drawing and conversion.
    const guchar* pixel = gdk_pixbuf_get_pixels(first->image->pixbuf());
    EXPECT_NEAR(pixel[0], rgb.red * 255, 2);
    EXPECT_NEAR(pixel[1], rgb.green * 255, 2);
    EXPECT_NEAR(pixel[2], rgb.blue * 255, 2);
    // Again in this run: the same picture from memory; after a restart: the file.
    EXPECT_EQ(module->person_icon("support@example.com", "support", false)->image, first->image);
    // A new module has nothing in memory, so pointing it at the same folder stands in for a
    // restart. The different image pointer below shows that the picture did not come from the
    // first module's memory.
    CVTPersonModuleIcon restarted;
    restarted.set_path((icons / "Person").string());
    auto again = restarted.person_icon("support@example.com", "support", false);
    ASSERT_TRUE(again && again->image);
    EXPECT_NE(again->image, first->image);
    // The grey variant has its own key and file, and is grey.
    auto grey = module->person_icon("support@example.com", "support", true);
    ASSERT_TRUE(grey && grey->image);
    EXPECT_TRUE(fs::exists(icons / "Person" / "support_p_s_bw.png"));
    const guchar* g = gdk_pixbuf_get_pixels(grey->image->pixbuf());
    // Equal red, green and blue is what makes a pixel grey, whatever its brightness.
    EXPECT_TRUE(g[0] == g[1] && g[1] == g[2]);
    // A name that is no file name gets no file: nothing is written outside the folder.
    EXPECT_FALSE(module->person_icon("x@y.z", "a/../../b", false));
}

TEST_F(Avatars, FilePathsAndDomainsStayInsideTheirFolders) {
    // The arguments after the type are the sender, the Gmail account that supplied the picture,
    // and the domain. Leaving out the last two gives the fallback paths.
    auto fetch = [](icon_module_type type, std::optional<std::string> mail, std::optional<std::string> gmail = {},
                    std::optional<std::string> domain = {}) {
        CVTIconFetch f;
        f.icon_type = type;
        f.mail = std::move(mail);
        f.gmail_mail = std::move(gmail);
        f.domain = std::move(domain);
        return f;
    };
    struct Case {
        CVTIconFetch fetch;
        bool bw;
        std::optional<std::string> path;
    };
    // A Gmail picture goes into its account's folder if the account is known, and a storage
    // picture is named after the domain, or after the mail when there is none. Grey adds ".bw"
    // before the extension. One bad part costs the whole path: with "../x" as the account there is
    // no path, although the sender is fine.
    const std::vector<Case> cases = {
        {fetch(icon_module_type::icon_gravatar, "a@b.com"), false, "/I/Gravatar/a@b.com.png"},
        {fetch(icon_module_type::icon_contacts, "a@b.com"), true, "/I/Contact/a@b.com.bw.png"},
        {fetch(icon_module_type::icon_gmail, "a@b.com", "me@gmail.com"), false, "/I/Gmail/me@gmail.com/a@b.com.png"},
        {fetch(icon_module_type::icon_gmail, "a@b.com"), false, "/I/Gmail/a@b.com.png"},
        {fetch(icon_module_type::icon_storage, "a@b.com", {}, "b.com"), false, "/I/Storage/b.com.png"},
        {fetch(icon_module_type::icon_storage, "a@b.com"), false, "/I/Storage/a@b.com.png"},
        {fetch(icon_module_type::icon_gravatar, std::nullopt), false, std::nullopt},
        {fetch(icon_module_type::icon_gravatar, "../../etc/passwd"), false, std::nullopt},
        {fetch(icon_module_type::icon_gravatar, ".."), false, std::nullopt},
        {fetch(icon_module_type::icon_gmail, "a@b.com", "../x"), false, std::nullopt},
        {fetch(icon_module_type::icon_storage, "a@b.com", {}, "evil/../../x"), false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(icon_file_path("/I", "png", c.fetch, c.bw), c.path) << c.fetch.mail.value_or("-");
    }
}

TEST_F(Avatars, TheParentDomainIsTheRegistrableDomain) {
    struct Case {
        std::string mail;
        std::optional<std::string> domain, parent;
    };
    // There is no parent when the domain is already the registrable one, so example.com has none.
    // Otherwise the parent is the registrable domain itself, not one label up:
    // x.y.mail.example.com goes straight to example.com. The domain keeps the letter case of the
    // mail, while the parent comes out in lower case.
    const std::vector<Case> cases = {
        {"a@example.com", "example.com", std::nullopt},
        {"a@mail.example.com", "mail.example.com", "example.com"},
        {"a@x.y.mail.example.com", "x.y.mail.example.com", "example.com"},
        // Never "the last two labels": these two senders do not share "co.uk".
        {"a@example.co.uk", "example.co.uk", std::nullopt},
        {"b@other.co.uk", "other.co.uk", std::nullopt},
        {"a@mail.example.co.uk", "mail.example.co.uk", "example.co.uk"},
        {"b@news.other.co.uk", "news.other.co.uk", "other.co.uk"},
        {"a@co.uk", "co.uk", std::nullopt},
        {"a@MAIL.Example.COM", "MAIL.Example.COM", "example.com"},
        {"a@b@c.com", std::nullopt, std::nullopt},
        {"nobody", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mail_domain(c.mail), c.domain) << c.mail;
        EXPECT_EQ(mail_parent_domain(c.mail), c.parent) << c.mail;
    }
}

TEST_F(Avatars, ALookupAnswersByTheRecordsState) {
    // The domain and its registrable parent differ for this sender, so a case can put a storage
    // file under either name and see which one is preferred.
    const std::string mail = "ann@mail.example.co.uk";
    struct Case {
        const char* what;
        std::optional<std::int16_t> fetched;  // none: no record
        std::array<std::int16_t, 4> flags;    // contact, gmail, gravatar, storage
        std::vector<std::string> files;       // under the icons folder
        bool bw;
        bool person;
        std::optional<std::string> found;  // the file answered
    };
    // Flags count only when fetched is 2: the unfinished row has both a flag and a file and still
    // gets initials. Once a finished record has a flag set, the initials are no longer used, so a
    // missing file gives neither a picture nor a person answer. The grey row ends the same way
    // because only the coloured file exists.
    const std::vector<Case> cases = {
        {"new sender", std::nullopt, {}, {}, false, true, "Person/ann smith_p_a.png"},
        {"fetched, no source", 2, {}, {}, false, true, "Person/ann smith_p_a.png"},
        {"fetch not finished", 1, {0, 0, 1, 0}, {"Gravatar/" + mail + ".png"}, false, true, "Person/ann smith_p_a.png"},
        {"contact before gravatar", 2, {1, 0, 1, 0}, {"Contact/" + mail + ".png", "Gravatar/" + mail + ".png"}, false,
         false, "Contact/" + mail + ".png"},
        {"file gone", 2, {0, 0, 1, 0}, {}, false, false, std::nullopt},
        {"gmail account folder", 2, {0, 1, 0, 0}, {"Gmail/me@gmail.com/" + mail + ".png"}, false, false,
         "Gmail/me@gmail.com/" + mail + ".png"},
        {"parent domain first", 2, {0, 0, 0, 1}, {"Storage/example.co.uk.png", "Storage/mail.example.co.uk.png"},
         false, false, "Storage/example.co.uk.png"},
        {"whole domain", 2, {0, 0, 0, 1}, {"Storage/mail.example.co.uk.png"}, false, false,
         "Storage/mail.example.co.uk.png"},
        {"grey never written", 2, {0, 0, 1, 0}, {"Gravatar/" + mail + ".png"}, true, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with empty folders and no records; files left by an earlier row would
        // otherwise be found by a later one.
        fs::remove_all(icons);
        CVTIconManager::shared().create_icon_folders();
        env.write([&](os::Transaction& t) {
            t.remove_all<CVTIcon>();
            return 0;
        });
        if (c.fetched) icon_record(mail, *c.fetched, c.flags);
        for (const auto& file : c.files) write_file(icons / file, png(32));
        // The untidy spelling is deliberate: the answer and the record must carry the normalised
        // mail, and the initials file is named after "ann smith".
        auto answer = lookup(" Ann@Mail.Example.co.uk\t", "Ann Smith", c.bw);
        EXPECT_EQ(answer.ir_mail, mail);
        EXPECT_EQ(answer.ir_person, c.person);
        EXPECT_EQ(bool(answer.ir_image), bool(c.found));
        EXPECT_EQ(answer.ir_path ? std::optional(fs::path(*answer.ir_path)) : std::nullopt,
                  c.found ? std::optional(icons / *c.found) : std::nullopt);
        // Every sender asked about has one record.
        auto stored = record(mail);
        ASSERT_TRUE(stored);
        // The lookup creates the missing record with fetched at 0 and leaves the state of an
        // existing one as it was.
        EXPECT_EQ(stored->fetched(), c.fetched.value_or(0));
    }
}

TEST_F(Avatars, TheFirstSourceWithAPictureWinsAndLaterOnesAreNotAsked) {
    const std::string mail = "ann@example.org";
    icon_record(mail, 0);
    // The address book fails, Gmail has none, Gravatar has one: the storage service is not asked.
    auto saved = fetch(mail, sources({nullptr, nullptr, decode_image(png(64, 10, 200, 30)), decode_image(png(64))}, 0));
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->saved);
    EXPECT_EQ(saved->mail, mail);
    EXPECT_EQ(asked[0] + asked[1] + asked[2], 3);
    EXPECT_EQ(asked[3], 0);
    auto stored = record(mail);
    EXPECT_EQ(stored->fetched(), 2);
    EXPECT_EQ(stored->gravatar(), 1);
    // Only the winner's flag may be set, since a later lookup uses the flags to choose the folder
    // it reads.
    EXPECT_EQ(stored->contact() + stored->gmail() + stored->storage(), 0);
    // Stored as a 32 by 32 PNG, which the next lookup finds.
    auto file = load_image_file(icons / "Gravatar" / (mail + ".png"));
    ASSERT_TRUE(file);
    // The source delivered 64 by 64 pixels, so this shows that the picture was scaled down before
    // it was saved.
    EXPECT_EQ(file->width(), 32);
    EXPECT_EQ(file->height(), 32);
    auto answer = lookup(mail, "");
    EXPECT_FALSE(answer.ir_person);
    EXPECT_EQ(answer.ir_path, (icons / "Gravatar" / (mail + ".png")).string());
}

TEST_F(Avatars, ATooSmallPictureIsRefusedAndNoPictureLeavesTheInitials) {
    for (bool small : {true, false}) {
        SCOPED_TRACE(small);
        const std::string mail = small ? "small@example.org" : "none@example.org";
        icon_record(mail, 0);
        // The counters belong to the fixture and carry over between rounds, so they are cleared
        // before each count.
        for (auto& count : asked) count = 0;
        // The picture in question sits in the second position. With the 20-pixel one the search
        // stops there and positions 2 and 3 count 0; without it both are asked and count 2.
        auto saved = fetch(mail, sources({nullptr, small ? decode_image(png(20)) : nullptr, nullptr, nullptr}));
        ASSERT_TRUE(saved);
        EXPECT_FALSE(saved->saved);
        // A 20-pixel picture still ends the search; nothing at all asks every source.
        EXPECT_EQ(asked[2] + asked[3], small ? 0 : 2);
        auto stored = record(mail);
        // Both rounds end as finished with no flag set. That combination is what makes the lookup
        // below answer with initials, and it differs from a sender who was not fetched yet.
        EXPECT_EQ(stored->fetched(), 2);
        EXPECT_EQ(stored->contact() + stored->gmail() + stored->gravatar() + stored->storage(), 0);
        EXPECT_TRUE(lookup(mail, "").ir_person);
    }
    // No record for the mail: the job ends without result and writes nothing.
    for (auto& count : asked) count = 0;
    EXPECT_FALSE(fetch("stranger@example.org", sources({decode_image(png(64))})));
    EXPECT_EQ(asked[0], 0);
}

TEST_F(Avatars, TheManagerFetchesOnceStoresAndAnnounces) {
    auto& manager = CVTIconManager::shared();
    manager.set_sources(sources({nullptr, nullptr, decode_image(png(64, 10, 200, 30))}));
    std::vector<std::string> announced;
    // The observer writes to a local vector, so it has to be removed before the test returns.
    auto token = NotificationCenter::default_center().add_observer(CVTIconManager::icon_downloaded_noty,
                                                                    [&](const Notification& note) {
        announced.push_back(std::get<std::string>(note.user_info.at("mail")));
    }, nullptr, true);
    auto ask = [&](const std::string& mail, bool fetch) {
        // The outer optional tells whether the callback has run, the inner one whether it brought
        // a result. A single optional could not tell "no answer yet" from "answered with nothing".
        std::optional<std::optional<CVTGetIconResult>> got;
        manager.get_icon(mail, "Bob", false, fetch, [&](std::optional<CVTGetIconResult> answer) {
            // The answer is copied and stored through the main queue, which spin_until runs on
            // this thread, so got is not written from another thread while the loop reads it.
            main_queue::async([&got, answer] { got = answer; });
        });
        EXPECT_TRUE(main_queue::spin_until([&] { return got.has_value(); }, 30s));
        return got.value_or(std::nullopt);
    };
    // Without fetching: the initials, nothing cached, nothing asked.
    auto first = ask("bob@example.org", false);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->ir_person);
    EXPECT_EQ(manager.failed_count(), 0u);
    // A caller whose mail is not the normalised one gets nothing.
    EXPECT_FALSE(ask(" Bob@Example.org", false));
    // Fetching: one job however often asked, then the announcement and the picture.
    ask("bob@example.org", true);
    ask("bob@example.org", true);
    ASSERT_TRUE(main_queue::spin_until([&] { return !announced.empty(); }, 30s));
    // The announcement alone does not prove that all work is done. Waiting here gives a second
    // job, if one had been started, time to be counted before the checks below.
    manager.wait_until_idle();
    EXPECT_EQ(asked[2], 1);
    EXPECT_EQ(announced, std::vector<std::string>{"bob@example.org"});
    auto real = ask("bob@example.org", true);
    ASSERT_TRUE(real);
    EXPECT_FALSE(real->ir_person);
    EXPECT_EQ(manager.cached_count(), 1u);

    // Avatars turned off: no source is asked for a new sender.
    CVTPreferenceData::shared().set_value("pref_show_icons", 0LL);
    ask("carol@example.org", true);
    manager.wait_until_idle();
    // The 1 is left from the fetch for bob, which asked the first source once. It would be 2 if
    // carol had caused a fetch.
    EXPECT_EQ(asked[0], 1);

    // A reset empties the folders, the records and the caches, and the manager answers again.
    std::optional<std::optional<CVTError>> reset;
    manager.reset_icons([&](std::optional<CVTError> error) { main_queue::async([&reset, error] { reset = error; }); });
    ASSERT_TRUE(main_queue::spin_until([&] { return reset.has_value(); }, 30s));
    // The callback has run at this point, so the empty inner value means that the reset finished
    // without an error.
    EXPECT_FALSE(*reset);
    EXPECT_TRUE(manager.active);
    EXPECT_EQ(manager.cached_count() + manager.failed_count(), 0u);
    EXPECT_FALSE(fs::exists(icons / "Gravatar" / "bob@example.org.png"));
    EXPECT_TRUE(fs::is_directory(icons / "Person"));
    EXPECT_FALSE(record("bob@example.org"));
    NotificationCenter::default_center().remove_observer(token);
}

TEST_F(Avatars, NoSenderInSpamIsFetched) {
    auto& manager = CVTIconManager::shared();
    manager.set_sources(sources({decode_image(png(64))}));
    // Stores a message from a fixed sender with the given spam value. Only the object id leaves
    // the transaction, and the message is fetched again in the main context for use outside it.
    auto message = [&](int spam) {
        auto id = env.write([&](os::Transaction& t) {
            auto from = t.create<CVTAddress>();
            from->set_mail("spammer@example.org");
            auto m = t.create<CVTMessage>();
            m->set_from(from);
            m->set_spam(static_cast<std::int16_t>(spam));
            return m->object_id();
        });
        return env.store->main_context().fetch_existing<CVTMessage>(id);
    };
    bool answered = false, final = false;
    CVTIconCellUtility::load_message_icon(message(1), false, true, [&](auto, bool is_final) {
        answered = true;
        final = is_final;
    });
    ASSERT_TRUE(main_queue::spin_until([&] { return answered; }, 30s));
    // Without this wait a fetch that was started but had not yet reached its source would go
    // unnoticed, and the zero below would prove nothing.
    manager.wait_until_idle();
    EXPECT_TRUE(final);
    EXPECT_EQ(asked[0], 0);
    // The same sender outside Spam is fetched.
    answered = false;
    CVTIconCellUtility::load_message_icon(message(0), false, true, [&](auto, bool) { answered = true; });
    ASSERT_TRUE(main_queue::spin_until([&] { return answered; }, 30s));
    manager.wait_until_idle();
    EXPECT_EQ(asked[0], 1);
}

// The reader is given what the manager shows for a sender: the picture, else the initials picture on disk.
TEST_F(Avatars, TheReaderGetsThePictureElseTheInitialsPicture) {
    auto& manager = CVTIconManager::shared();
    // Four sources without pictures, so the fetch for the first sender finds nothing and the
    // initials remain the right answer.
    manager.set_sources(sources({nullptr, nullptr, nullptr, nullptr}));
    auto message = [&](const std::string& mail, const std::string& name) {
        auto id = env.write([&](os::Transaction& t) {
            auto from = t.create<CVTAddress>();
            from->set_mail(mail);
            from->set_fullName(name);
            auto m = t.create<CVTMessage>();
            m->set_from(from);
            return m->object_id();
        });
        return env.store->main_context().fetch_existing<CVTMessage>(id);
    };
    auto answer = [&](const std::shared_ptr<CVTMessage>& m) {
        std::optional<std::optional<fs::path>> got;
        // The outer optional again marks that the callback has run; the inner one is empty if
        // there is no file to give.
        CVTIconCellUtility::load_sender_picture(m, true, [&](std::optional<fs::path> picture) { got = picture; });
        EXPECT_TRUE(main_queue::spin_until([&] { return got.has_value(); }, 30s));
        return got.value_or(std::nullopt);
    };
    auto initials = answer(message("nopicture@example.org", "Zoe Quinn"));
    ASSERT_TRUE(initials);
    EXPECT_EQ(initials->parent_path(), icons / "Person");
    auto drawn = load_image_file(*initials);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->width(), CVTPersonModuleIcon::picture_side);
    // The first sender's job has to finish before the sources are replaced below.
    manager.wait_until_idle();

    // A sender with a picture gets it.
    manager.set_sources(sources({decode_image(png(64))}));
    answer(message("pictured@example.org", ""));  // starts the fetch
    manager.wait_until_idle();
    // The second request comes after the fetch has stored its file, so it gets the picture; the
    // answer to the first request is ignored because it may come before that.
    auto picture = answer(message("pictured@example.org", ""));
    ASSERT_TRUE(picture);
    EXPECT_NE(picture->parent_path(), icons / "Person");
    EXPECT_TRUE(load_image_file(*picture));
}

TEST_F(Avatars, GravatarIsAskedByTheAddressesKeyAndOnlyAPictureCounts) {
    use_peer();
    const std::string mail = "gravatar@example.org";
    struct Case {
        const char* what;
        std::optional<std::string> stored;  // what the server holds
        testpeer::Fault fault;
        bool picture;
    };
    // Both faults match on the path prefix, so they apply whatever key follows it. The slow one
    // delays the answer by 1.5 seconds and must still yield a picture, so a much shorter timeout
    // in the operation would break that row.
    testpeer::Fault error_page;
    error_page.path_prefix = "/avatar/";
    error_page.status = 500;
    testpeer::Fault slow;
    slow.path_prefix = "/avatar/";
    slow.delay = 1500ms;
    const std::vector<Case> cases = {
        {"picture", png(256), {}, true},
        {"404", std::nullopt, {}, false},
        {"not an image", "<html>hello</html>", {}, false},
        {"500", png(256), error_page, false},
        {"slow", png(256), slow, true},
        {"huge declared size", png_declaring(100000, 100000), {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        peer().clear_faults();
        peer().clear_requests();
        peer().set_gravatar_picture(mail, c.stored.value_or(""));
        // A row without a fault has an empty prefix, and nothing is injected for it.
        if (!c.fault.path_prefix.empty()) peer().inject_fault(c.fault);
        // Spelled with spaces and capitals on purpose. The path checked below holds the MD5 of the
        // trimmed, lower-case address, which is the key Gravatar files pictures under.
        auto answer = run_source<CVTIconGravatarOperation>(" Gravatar@Example.ORG ");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->icon_type, icon_module_type::icon_gravatar);
        EXPECT_EQ(bool(answer->image), c.picture);
        auto sent = requests("/avatar/");
        // Exactly one request in every row, including the error page: a failed answer is not tried
        // again.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, "GET");
        EXPECT_EQ(sent[0].path, "/avatar/" + md5_hex(mail));
        EXPECT_EQ(sent[0].query, "s=256&d=404");
    }
    // A services file that names no Gravatar base: the service is skipped, whatever the sender.
    const auto file = env.home.path() / "services.ini";
    std::ofstream(file) << "[avatars]\nstorage_url=" << peer().base_url() << "/api/big\n";
    auto unset = AvatarSettings::load(file);
    ASSERT_TRUE(unset) << unset.error().text();
    ASSERT_EQ(unset->gravatar_url, "");
    AvatarSettings::set_current(*unset);
    peer().clear_faults();
    peer().clear_requests();
    // The server does hold a picture for the address, so an empty answer can only mean that it was
    // not asked.
    peer().set_gravatar_picture(mail, png(256));
    auto skipped = run_source<CVTIconGravatarOperation>(mail);
    ASSERT_TRUE(skipped);
    EXPECT_FALSE(skipped->image);
    EXPECT_TRUE(peer().requests().empty());
}

TEST_F(Avatars, TheStorageServiceIsAskedForTheParentDomainThenTheDomain) {
    use_peer();
    // Only the parent domain has an icon, so a single request that names it is enough to end the
    // search.
    peer().set_storage_icon("example.co.uk", png(64));
    auto answer = run_source<CVTIconStorageOperation>("ann@mail.example.co.uk");
    ASSERT_TRUE(answer && answer->image);
    EXPECT_EQ(answer->domain, "example.co.uk");
    auto sent = requests("/api/big");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    // The body is compared as text, so the order of the keys and the absence of spaces are part of
    // what is checked.
    EXPECT_EQ(sent[0].body, R"({"domain":"example.co.uk","version":1})");
    auto header = [&](const std::string& name) {
        // Header names are case-insensitive in HTTP, so both sides are lowered before comparing. A
        // header that was not sent comes back as an empty string.
        for (auto& [key, value] : sent[0].headers)
            if (ascii_lower(key) == ascii_lower(name)) return value;
        return std::string();
    };
    EXPECT_EQ(header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(header("Content-Length"), std::to_string(sent[0].body.size()));
    // The credential travels Base64-encoded in the configured header. GLib allocates the encoded
    // text, and g_autofree releases it when the test body ends.
    g_autofree gchar* credential = g_base64_encode(
        reinterpret_cast<const guchar*>(GmailTestServer::default_storage_credential),
        std::strlen(GmailTestServer::default_storage_credential));
    EXPECT_EQ(header(GmailTestServer::default_storage_header), credential);

    // A slow answer still counts; a picture declaring a huge size is refused before decoding, and the whole
    // domain is asked next.
    struct Case {
        const char* what;
        std::string stored;
        std::chrono::milliseconds delay;
        bool picture;
        std::size_t sent;
    };
    // A declared 100000 by 100000 pixels is 10 billion pixels, or about 40 GB at 4 bytes each,
    // from a file of a few dozen bytes. The parent domain's picture is refused and the whole
    // domain is asked as well, hence 2 requests; the slow but good picture ends the search after
    // 1.
    for (const auto& c : std::vector<Case>{{"slow", png(64), 1500ms, true, 1},
                                           {"huge declared size", png_declaring(100000, 100000), 0ms, false, 2}}) {
        SCOPED_TRACE(c.what);
        peer().clear_faults();
        peer().clear_requests();
        peer().set_storage_icon("example.co.uk", c.stored);
        if (c.delay.count() > 0) {
            testpeer::Fault slow;
            slow.path_prefix = "/api/big";
            slow.delay = c.delay;
            peer().inject_fault(slow);
        }
        auto got = run_source<CVTIconStorageOperation>("ann@mail.example.co.uk");
        ASSERT_TRUE(got);
        EXPECT_EQ(bool(got->image), c.picture);
        EXPECT_EQ(requests("/api/big").size(), c.sent);
    }
    // The last row left the oversized picture on the server, so a usable one is put back.
    peer().set_storage_icon("example.co.uk", png(64));

    // An error page for the parent domain hides neither the whole domain's request nor the custom icon.
    peer().set_storage_icon("news.dropbox.com", png(64, 1, 2, 3));
    for (bool error_status : {true, false}) {
        SCOPED_TRACE(error_status);
        peer().clear_requests();
        peer().clear_faults();
        if (error_status) {
            testpeer::Fault fault;
            fault.path_prefix = "/api/big";
            fault.status = 500;
            // The fault is used up by the first request, the one for the parent domain, so the
            // second one gets the stored icon. The other round reaches the same point through an
            // answer that has status 200 but is no image.
            fault.times = 1;
            peer().inject_fault(fault);
        } else {
            peer().set_storage_icon("dropbox.com", "<html>sorry</html>");
        }
        auto after_error = run_source<CVTIconStorageOperation>("team@news.dropbox.com");
        ASSERT_TRUE(after_error && after_error->image);
        EXPECT_EQ(after_error->domain, "news.dropbox.com");
        EXPECT_EQ(requests("/api/big").size(), 2u);
    }
    peer().set_storage_icon("dropbox.com", "");
    // Both requests fail: the custom icon answers, named after the whole domain.
    peer().clear_faults();
    peer().clear_requests();
    // The server holds no icon for this domain or its parent, so the picture comes from the custom
    // table. Its domain is still the sender's whole domain, which also decides the file name it is
    // stored under.
    auto custom = run_source<CVTIconStorageOperation>("team@mail.dropbox.example");
    ASSERT_TRUE(custom && custom->image);
    EXPECT_EQ(custom->domain, "mail.dropbox.example");
    // No "@", or two: no request and no answer.
    peer().clear_requests();
    auto none = run_source<CVTIconStorageOperation>("a@b@c.com");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->image || none->domain);
    EXPECT_TRUE(requests("/api/big").empty());
    // Without the service's settings only the custom icon is asked.
    use_peer(false);
    // The server still holds an icon for example.co.uk, so no picture here means that the service
    // was skipped rather than that it had nothing.
    EXPECT_FALSE(run_source<CVTIconStorageOperation>("ann@mail.example.co.uk")->image);
    EXPECT_TRUE(requests("/api/big").empty());
}

TEST_F(Avatars, CustomIconsAreMatchedInTheTablesOrder) {
    auto& table = CVTCustomIcons::shared().table();
    ASSERT_EQ(table.size(), 37u);
    EXPECT_EQ(table.front().first, "amazon.");
    // "amazon." (first row) and "path." both occur: the first row wins, whatever a hash map would say.
    auto both = custom_icon_for_mail("x@path.amazon.com");
    ASSERT_TRUE(both);
    EXPECT_EQ(both->image, table.front().second);
    // Shared domains get no custom icon, except the provider's no-reply sender.
    EXPECT_FALSE(custom_icon_for_mail("friend@gmail.com"));
    EXPECT_FALSE(custom_icon_for_mail("someone@google.com"));
    // The address contains "amazon." from the first row and still gets no icon, so the exclusion
    // of shared domains has to outrank a match in the table.
    EXPECT_FALSE(custom_icon_for_mail("shop@amazon.co.uk"));
    EXPECT_TRUE(custom_icon_for_mail("no-reply@accounts.google.com"));
}

TEST_F(Avatars, GmailPhotosGoOnlyToGoogleHostsOverHttps) {
    struct Case {
        std::string url;
        bool allowed;
        bool other_requests;  // what the other Gmail requests, bound to the settings' hosts, accept
    };
    // The host must equal an allowed one or end in it after a dot, so evilgoogle.com fails
    // although it ends in the right letters, and a Google name at the front of another host or in
    // the query does not count. Plain http, a port such as 8443 and anything before an "@" are
    // refused even on a Google host.
    const std::vector<Case> cases = {
        {"https://lh3.googleusercontent.com/photo.jpg", true, false},
        {"https://www.google.com/m8/feeds/photos/media/me%40gmail.com/abc", true, false},
        {"https://google.com/x", true, false},
        {"https://gmail.googleapis.com/gmail/v1/users/me/profile", true, true},
        {"http://lh3.googleusercontent.com/photo.jpg", false, false},
        {"https://googleusercontent.com.evil.example/photo.jpg", false, false},
        {"https://evilgoogle.com/x", false, false},
        {"https://me%40gmail.com@evil.example/x", false, false},
        {"https://me@lh3.googleusercontent.com/photo.jpg", false, false},
        {"https://lh3.googleusercontent.com:8443/photo.jpg", false, false},
        {"https://evil.example/?u=lh3.googleusercontent.com", false, false},
        {"file:///etc/passwd", false, false},
        {"not a url", false, false},
    };
    // Neither operation is run; they are only asked which addresses they accept, so no request
    // leaves the test.
    auto photo = make_op<CVTGmailIconConnOperation>();
    auto profile = make_op<CVTFetchProfileGmailOperation>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(is_allowed_photo_url(c.url), c.allowed);
        // The photo request takes exactly its allow-list; the other requests keep their own rule.
        EXPECT_EQ(photo->accepts_url(c.url), c.allowed);
        EXPECT_EQ(profile->accepts_url(c.url), c.other_requests);
    }
}

TEST_F(Avatars, GmailPhotoLinksOfTheSendersContactsReachTheRequestAndOnlyGoogleHostsGetIt) {
    auto id = env.account("me@gmail.com");
    // The shadow is a copy made inside the transaction, so the operations below can use the
    // account without its store object.
    auto account = env.write(
        [&](os::Transaction& t) { return std::make_shared<CVTAccountShadow>(*t.fetch_existing<CVTAccount>(id)); });
    const std::string google = "https://www.google.com/m8/feeds/photos/media/me%40gmail.com/abc";
    // This link names the account just as the Google one does, so its refusal can only be due to
    // the host and scheme.
    const std::string loopback = peer().base_url() + "/photo/me%40gmail.com.png";
    env.write([&](os::Transaction& t) {
        // The friend is stored twice, from the address book without a link and from the feed with
        // one. Both records are expected to remain, so the link query returns two entries for one
        // sender.
        CVTContactUtility::upsert_contact("friend@example.org", "Friend", "", "book", "Contacts", 1, "", true, false,
                                          t);
        CVTContactUtility::upsert_contact("friend@example.org", "Friend", "Feed", "feed", "me@gmail.com", 2, google,
                                          true, false, t);
        CVTContactUtility::upsert_contact("local@example.org", "Local", "", "feed", "me@gmail.com", 2, loopback, true,
                                          false, t);
        return 0;
    });
    auto links_of = [&](const std::string& mail) {
        auto step = make_op<CVTPhotoLinkDataOperation>();
        step->mail = mail;
        step->account_mail = account->mail;
        env.run({step});
        auto links = step->typed_result().value_or(std::vector<std::string>{});
        // Sorted so that the comparison does not depend on the order in which the records are
        // read; the empty link then comes first.
        std::sort(links.begin(), links.end());
        return links;
    };
    EXPECT_EQ(links_of("Friend@Example.org"), (std::vector<std::string>{"", google}));
    EXPECT_EQ(links_of("local@example.org"), std::vector<std::string>{loopback});

    // The request takes the stored link that names the account, on a Google host over https only.
    auto pick = [&](std::vector<std::string> links) {
        auto request = make_op<CVTGmailIconConnOperation>();
        request->account_shadow = account;
        request->photo_links = std::move(links);
        return request->pick_photo_url();
    };
    // The empty link from the address book record is passed over and does not stop the search.
    EXPECT_EQ(pick(links_of("friend@example.org")), google);
    EXPECT_EQ(pick(links_of("local@example.org")), std::nullopt);

    // The whole account step reads the sender's records: the loopback link is refused and nothing is sent.
    peer().clear_requests();
    auto step = make_op<CVTIconSingleAccountGmailOperation>();
    step->mail = "local@example.org";
    step->account_shadow = account;
    env.run({step});
    EXPECT_FALSE(step->error());
    // True both for no result and for a null picture; either way the sender gets no picture from
    // this account.
    EXPECT_FALSE(step->typed_result().value_or(nullptr));
    EXPECT_TRUE(requests("/photo").empty());
}

TEST_F(Avatars, PicturesFromOutsideAreCappedBeforeDecoding) {
    EXPECT_TRUE(decode_image(png(64)));
    EXPECT_TRUE(decode_image(png(256)));
    EXPECT_FALSE(decode_image(png_declaring(100000, 100000)));
    EXPECT_FALSE(decode_image(png(64), ImageLimits{.max_bytes = 100}));
    // 64 by 64 is 4096 pixels, over the limit of 1000. The row before limits the encoded bytes
    // instead, so the two caps are tested separately.
    EXPECT_FALSE(decode_image(png(64), ImageLimits{.max_pixels = 1000}));
    EXPECT_FALSE(decode_image("<html></html>"));
    // The helpers: a tinted copy takes the colour where the picture is opaque; without a colour it is the same.
    auto picture = decode_image(png(8));
    // Pointers are compared: without a colour the same picture object comes back, not an equal
    // copy.
    EXPECT_EQ(tinted_copy(picture, std::nullopt), picture);
    auto tinted = tinted_copy(picture, RgbColor{0, 0, 1});
    const guchar* p = gdk_pixbuf_get_pixels(tinted->pixbuf());
    // The tint is pure blue and the picture is fully opaque, so the original 200, 40, 40 must
    // disappear completely: red and green drop to 0 and blue is 255.
    EXPECT_EQ(p[0] + p[1], 0);
    EXPECT_EQ(p[2], 255);
}

}  // namespace
}  // namespace vantor
