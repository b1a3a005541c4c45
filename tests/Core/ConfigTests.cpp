/*
 * Tests what happens when the configuration is loaded: the folder tree that is built, emptied and
 * closed to other users, the machine identity that is read and logged, and the service settings
 * that are cached. The Config fixture gives each of its tests a temporary home and a log capture,
 * and resets the shared CVTConfig around it, because that object outlives a single test. A test
 * typically prepares files in the home, calls load(), and then looks at the disk, the config's
 * fields or the log.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Core/Config/CVTConfig.h"
#include "Core/Config/ServicesSettingsHolder.h"
#include "Core/Utilities/StringHelpers.h"
#include "Core/Errors/CVTError.h"
#include "LogCapture.h"
#include "Platform/System/Paths.h"
#include "TempHome.h"

using namespace vantor;
namespace fs = std::filesystem;

namespace {

// The members are built before SetUp() and destroyed after TearDown(), so both resets happen while
// the temporary home is in place.
class Config : public ::testing::Test {
protected:
    test::TempHome home;
    test::LogCapture log;
    void SetUp() override { CVTConfig::shared().reset(); }
    void TearDown() override { CVTConfig::shared().reset(); }
    // The last component must match the name the tests pass to load().
    fs::path root() const { return home.path() / ".local/share/VantorOSX7"; }
};

TEST_F(Config, SecondStartKeepsDataAndEmptiesPageFolders) {
    auto& config = CVTConfig::shared();
    config.load(CVTEnvironment::pub, "VantorOSX7");
    EXPECT_EQ(config.app_path, root().string());
    for (auto* folder : {"Database", "Files", "Preferences", "Icons", "Render/1/Icons", "Render/1/Assets",
                         "RenderComposer/1/Assets", "RenderSignature/1/Assets", "Tmp"}) {
        EXPECT_TRUE(fs::is_directory(root() / folder)) << folder;
    }
    fs::path attach = *config.app_attach_cache_path;
    EXPECT_TRUE(fs::is_directory(attach));
    // The attachment cache must not sit directly in the shared /tmp; the next check places it
    // below the home's .cache.
    EXPECT_FALSE(attach.string().starts_with("/tmp/vantor-test") && attach.parent_path() == "/tmp");
    EXPECT_TRUE(attach.string().starts_with((home.path() / ".cache").string()));
    // The mask keeps the nine read, write and execute bits, so set-id and sticky bits do not
    // disturb the comparison with 0700.
    EXPECT_EQ(fs::status(attach).permissions() & fs::perms::all, fs::perms::owner_all);

    // Each temporary stream is closed at the end of its statement, so the files are complete
    // before the second load.
    for (auto* kept : {"Database/a", "Files/a", "Preferences/a", "Icons/a"}) std::ofstream(root() / kept) << "x";
    std::ofstream(attach / "cached") << "x";
    for (auto* wiped : {"Render/1/Assets/page.html", "RenderComposer/old", "RenderSignature/1/x", "Tmp/t"}) {
        std::ofstream(root() / wiped) << "x";
    }
    // A leftover folder beside Render/1 must disappear as a whole, not just lose its content.
    fs::create_directories(root() / "Render/0");

    // Reset followed by load stands for a second start in the same home.
    CVTConfig::shared().reset();
    CVTConfig::shared().load(CVTEnvironment::pub, "VantorOSX7");
    for (auto* kept : {"Database/a", "Files/a", "Preferences/a", "Icons/a"}) EXPECT_TRUE(fs::exists(root() / kept)) << kept;
    EXPECT_TRUE(fs::exists(attach / "cached"));
    for (auto* wiped : {"Render/1/Assets/page.html", "RenderComposer/old", "RenderSignature/1/x", "Tmp/t", "Render/0"}) {
        EXPECT_FALSE(fs::exists(root() / wiped)) << wiped;
    }
    EXPECT_TRUE(log.contains("Mail Vantor pub"));
    EXPECT_TRUE(log.contains("path " + root().string()));
}

// One group of the services file, counting its reads; "bad" is an invalid value.
struct CountedSettings {
    std::string host = "default";
    // Counts over the whole process and is not set back, so the totals expected below hold only
    // while a single test uses this type.
    static inline int loads = 0;
    static std::expected<CountedSettings, CVTError> load(const fs::path& file) {
        // Counted before the file is opened, so a load that fails counts as well.
        ++loads;
        auto read = ServicesSettingsFile::load(file);
        if (!read) return std::unexpected(read.error());
        CountedSettings settings;
        read->read("counted", "host", settings.host);
        if (settings.host == "bad") return std::unexpected(ServicesSettingsFile::error("bad host"));
        return settings;
    }
};

TEST_F(Config, ServicesSettingsAreReadOnceUntilResetAndASetValueWinsUntilThen) {
    ServicesSettingsHolder<CountedSettings> holder("counted_settings");
    EXPECT_EQ(holder.current().host, "default");  // no folders yet: the defaults, nothing read
    EXPECT_EQ(CountedSettings::loads, 0);

    CVTConfig::shared().load(CVTEnvironment::pub, "VantorOSX7");
    auto file = *ServicesSettingsFile::default_path();
    // Opening the stream truncates the file, so each call replaces the previous host instead of
    // adding a second section.
    auto write = [&](const std::string& host) { std::ofstream(file) << "[counted]\nhost = " << host << "\n"; };
    write("first");
    holder.reset();
    EXPECT_EQ(holder.current().host, "first");
    write("second");
    // The changed file goes unnoticed until a reset, and the load count of 1 shows that it was not
    // even read.
    EXPECT_EQ(holder.current().host, "first");
    EXPECT_EQ(CountedSettings::loads, 1);

    holder.set(CountedSettings{"set"});
    EXPECT_EQ(holder.current().host, "set");
    EXPECT_EQ(CountedSettings::loads, 1);
    // Drops the value given by set(), so the next call reads the file, which has held "second" all
    // along.
    holder.reset();
    EXPECT_EQ(holder.current().host, "second");

    write("bad");
    holder.reset();
    // After an invalid value the holder returns to the defaults, not to the last good "second",
    // and logs one line under its own name.
    EXPECT_EQ(holder.current().host, "default");
    EXPECT_EQ(log.count_starting_with("counted_settings "), 1);
}

TEST_F(Config, ReadOnlyApplicationSupportFails) {
    if (geteuid() == 0) {
        // root ignores permissions: use a file where the folder must go instead.
        fs::create_directories(home.path() / ".local");
        std::ofstream(home.path() / ".local/share") << "not a folder";
    } else {
        fs::create_directories(home.path() / ".local/share");
        // Without write permission the folder can still be entered and listed, but nothing can be
        // created in it.
        fs::permissions(home.path() / ".local/share", fs::perms::owner_read | fs::perms::owner_exec);
    }
    auto& config = CVTConfig::shared();
    try {
        config.load(CVTEnvironment::pub, "VantorOSX7");
        // FAIL() leaves the test at once, so the checks after the catch block run only when load()
        // threw.
        FAIL() << "load succeeded";
    } catch (const CVTError& error) {
        EXPECT_TRUE(error.is_domain(error_domain::file));
    }
    // A failed load leaves no half-filled config: values that do not depend on the folders stay
    // unset too.
    EXPECT_FALSE(config.device_type);
    EXPECT_FALSE(config.host_name);
    EXPECT_FALSE(config.app_path);
}

TEST_F(Config, IdentityAndVerboseLine) {
    test::TempDir dmi;
    std::ofstream(dmi.path() / "product_name") << "Vantage14\n";
    std::ofstream(dmi.path() / "product_version") << "3\n";
    std::ofstream(dmi.path() / "machine-id") << "0123abcd\n";
    auto& config = CVTConfig::shared();
    // These sources must be replaced before load(), which reads them; otherwise the test would see
    // the real machine.
    config.dmi_folder = dmi.path().string();
    config.machine_id_file = (dmi.path() / "machine-id").string();
    config.bundle = BundleInfo{};  // a development build: no identifier
    config.load(CVTEnvironment::pub, "VantorOSX7");
    EXPECT_EQ(config.device_type, DeviceType::mac);
    // Name and version are joined by a comma without their line ends: "Vantage14\n" and "3\n" give
    // "Vantage14,3".
    EXPECT_EQ(config.device_model, "Vantage14,3");
    EXPECT_EQ(config.serial_number, "0123abcd");
    EXPECT_FALSE(config.app_id);
    EXPECT_TRUE(config.os_version);
    // Exactly one such line must exist, so the loop below cannot pass by finding nothing to check.
    EXPECT_EQ(log.count_starting_with("PUB - :"), 1);
    // The log, which send-logs attaches, names the machine by a short digest, never by its identifier.
    for (const auto& line : log.lines()) {
        if (!line.starts_with("PUB - :")) continue;
        EXPECT_EQ(line.find("0123abcd"), std::string::npos) << line;
        // The digest is the first 12 hex digits of a SHA-256 over a fixed prefix and the
        // identifier. The blanks on both sides are part of the search, so a longer digest would
        // not match.
        EXPECT_NE(line.find(" " + sha256_hex("mail-vantor machine 0123abcd").substr(0, 12) + " Vantage14,3 "),
                  std::string::npos)
            << line;
    }
}

TEST_F(Config, TheTreeAndItsRecordsAreTheOwnersAloneEvenWhenLeftOpenBefore) {
    auto mode = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; };
    const auto owner_rw = fs::perms::owner_read | fs::perms::owner_write;
    // What an earlier version left: open folders, and a store and settings readable by everyone.
    fs::create_directories(root() / "Database");
    fs::create_directories(root() / "Preferences");
    for (auto* file : {"Database/VantorOSX.sqlite", "Database/VantorOSX.sqlite-wal", "Preferences/services.ini"}) {
        std::ofstream(root() / file) << "x";
        fs::permissions(root() / file, owner_rw | fs::perms::group_read | fs::perms::others_read,
                        fs::perm_options::replace);
    }
    // The empty name stands for the root folder itself. Modes are set explicitly because the umask
    // may have narrowed them on creation.
    for (auto* folder : {"", "Database", "Preferences"}) fs::permissions(root() / folder, fs::perms::all);

    CVTConfig::shared().load(CVTEnvironment::pub, "VantorOSX7");
    for (auto* folder : {"", "Database", "Files", "Preferences", "Icons", "Render", "Render/1/Assets", "RenderComposer",
                         "RenderSignature", "Tmp"}) {
        EXPECT_EQ(mode(root() / folder), fs::perms::owner_all) << folder;
    }
    EXPECT_EQ(mode(home.path() / ".cache/mail-vantor"), fs::perms::owner_all);
    // The -wal file is SQLite's write-ahead log and can hold the same mail data as the database,
    // so it needs the same mode.
    for (auto* file : {"Database/VantorOSX.sqlite", "Database/VantorOSX.sqlite-wal", "Preferences/services.ini"}) {
        EXPECT_EQ(mode(root() / file), owner_rw) << file;
    }
}

TEST(PrivateFolder, MissingParentsAreTheOwnersAloneAndPresentOnesKeepTheirMode) {
    test::TempHome home;
    auto mode = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; };
    fs::path open = home.path() / "open";
    fs::create_directories(open);
    // Set explicitly, since the umask would otherwise decide the starting mode that is compared
    // below.
    fs::permissions(open, fs::perms::all, fs::perm_options::replace);

    ASSERT_TRUE(paths::create_private_folder(open / "a/b/c"));
    for (auto* folder : {"a", "a/b", "a/b/c"}) EXPECT_EQ(mode(open / folder), fs::perms::owner_all) << folder;
    // Only folders the call creates get the private mode; load(), by contrast, also tightens its
    // existing tree.
    EXPECT_EQ(mode(open), fs::perms::all);

    // A file where a folder should be is an error, not a success.
    std::ofstream(open / "file") << "x";
    EXPECT_FALSE(paths::create_private_folder(open / "file"));
    // Here the file stands in the place of a parent, so the folder below it cannot be created
    // either.
    EXPECT_FALSE(paths::create_private_folder(open / "file/below"));
}

TEST(ConfigValues, DeviceFamilyAndEnvironmentTexts) {
    struct Case {
        std::optional<std::string> model;
        std::optional<std::string> family;
    };
    // The family is the text before the first digit, with a leading comma skipped: ",Model2,1"
    // gives "Model". A lone comma leaves nothing, which counts as no family, not as an empty one.
    for (auto& c : std::vector<Case>{{"MacBookPro18,3", "MacBookPro"}, {"Vantage14", "Vantage"},
                                     {",Model2,1", "Model"}, {std::nullopt, std::nullopt}, {",", std::nullopt}}) {
        // A local config is used, so the shared one needs no reset here.
        CVTConfig config;
        config.device_model = c.model;
        EXPECT_EQ(config.device_family(), c.family) << c.model.value_or("none");
    }
    EXPECT_EQ(environment_from_text("PRD"), CVTEnvironment::prd);
    // The match is case-sensitive, and an unknown text gives no value instead of a default.
    EXPECT_FALSE(environment_from_text("prd"));
    EXPECT_EQ(text_value(CVTEnvironment::dev), "DEV");
    EXPECT_EQ(device_type_from_int(2), DeviceType::ipad);
    EXPECT_FALSE(device_type_from_int(3));
}

}  // namespace
