/*
 * Checks a preference store end to end: a property list is written into a temporary folder, the
 * store loads it, and the tests compare what it answers, logs, posts and writes back. Values are
 * answered from memory while the file is written later, so a test calls wait_for_saves() before it
 * looks at the disk. Where persistence matters, a second store loads the same folder, so its
 * answers come from the file and not from the first store's memory. Failure cases cover unreadable
 * input, a write stopped by the kernel and a store without a folder.
 */
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "Core/Singletons/CVTPreferenceData.h"
#include "LogCapture.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "TempHome.h"

using namespace vantor;
namespace fs = std::filesystem;

namespace {

// Reads the raw bytes, with no whitespace skipped or line ends changed. A file that is missing
// gives an empty string, not an error, so a caller comparing two reads must rule out the empty
// case.
std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole file. The temporary stream is flushed and closed at the end of the statement,
// so a store loaded on the next line sees all the bytes. The string's own length is used, so NUL
// bytes are written too.
void write_bytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// The entries go in unescaped: callers pass finished key and value elements, which also lets them
// pass broken ones on purpose.
std::string xml_plist(const std::string& entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict>" +
           entries + "</dict></plist>\n";
}

// The same dictionary in the binary encoding, which the store must read as well.
std::string binary_plist(const std::string& xml) {
    // The root stays null if the XML does not parse, so this helper needs well-formed input.
    plist_t root = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    // Copied by length, since binary property lists contain NUL bytes. The buffer belongs to
    // libplist and goes back through its own free function.
    std::string out(bin, length);
    plist_to_bin_free(bin);
    plist_free(root);
    return out;
}

// Bare names of the direct entries, sorted because a directory iterator promises no order.
std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

// GoogleTest builds a new fixture object for each test, so no test sees a file left by another.
class PreferenceStore : public ::testing::Test {
protected:
    test::TempDir folder;
    fs::path file() const { return folder.path() / "preference.plist"; }
};

TEST_F(PreferenceStore, AFreshInstallationReadsTheDefaultsAndTheFirstSetWritesThemAll) {
    CVTPreferenceData store;
    store.load(folder.path());
    for (const auto& [key, value] : CVTPreferenceData::defaults()) EXPECT_EQ(store.get_value(key), value) << key;
    // A key with neither a stored value nor a default reads as nullopt.
    EXPECT_EQ(store.get_value("pref_last_sender"), std::nullopt);
    EXPECT_EQ(store.get_value("pref_composer_font_size"), std::nullopt);
    // Loading alone must not create the file; the first set does.
    EXPECT_FALSE(fs::exists(file()));

    store.set_value("pref_mark_as_read", 2LL);
    EXPECT_EQ(store.get_value("pref_mark_as_read"), PreferenceValue(2LL));  // at once, before the write
    store.wait_for_saves();
    auto text = read_bytes(file());
    EXPECT_TRUE(text.starts_with("<?xml")) << text;
    CVTPreferenceData again;
    again.load(folder.path());
    for (const auto& [key, value] : CVTPreferenceData::defaults())
        EXPECT_EQ(again.get_value(key), key == "pref_mark_as_read" ? PreferenceValue(2LL) : value) << key;
    // The mask drops the file type bits, leaving mode 0600: the preferences are readable and
    // writable by their owner alone.
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(PreferenceStore, EveryKindOfValueAndUnknownEntriesComeBackAsWritten) {
    // Picked for what an encoding could lose: markup characters that need escaping, a sign,
    // 9,000,000,000, which does not fit in 32 bits, a bool that must not return as an integer, and
    // an empty string that must not return as missing. 2.75 is exact in binary, so comparing for
    // equality is sound.
    const std::map<std::string, PreferenceValue> values = {
        {"pref_composer_font_size", 14LL},
        {"pref_composer_font_name", std::string("Noto Sans <&> \"Ü\"")},
        {"x_negative", -42LL},
        {"x_large", 9'000'000'000LL},
        {"x_real", 2.75},
        {"x_true", true},
        {"x_false", false},
        {"x_empty", std::string()},
    };
    // Entries of kinds the store does not hold as values are still written back.
    write_bytes(file(), xml_plist("<key>x_dict</key><dict><key>a</key><integer>1</integer></dict>"
                                  "<key>x_array</key><array><string>b</string></array>"
                                  "<key>x_data</key><data>AAEC</data>"));
    {
        CVTPreferenceData store;
        store.load(folder.path());
        for (const auto& [key, value] : values) store.set_value(key, value);
        store.wait_for_saves();
    }
    CVTPreferenceData store;
    store.load(folder.path());
    for (const auto& [key, value] : values) EXPECT_EQ(store.get_value(key), value) << key;
    auto text = read_bytes(file());
    for (const char* kept : {"<key>x_dict</key>", "<key>a</key>", "<string>b</string>", "<key>x_data</key>"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept;
    // A value set over an unknown entry replaces it.
    store.set_value("x_dict", 5LL);
    store.wait_for_saves();
    CVTPreferenceData last;
    last.load(folder.path());
    EXPECT_EQ(last.get_value("x_dict"), PreferenceValue(5LL));
    // The key "a" existed only inside the old dictionary, so its absence shows the new value took
    // that entry's place.
    EXPECT_EQ(read_bytes(file()).find("<key>a</key>"), std::string::npos);
}

TEST_F(PreferenceStore, StoredValuesOutrankDefaultsInEitherEncoding) {
    const auto xml = xml_plist("<key>pref_mark_as_read</key><integer>3</integer>"
                               "<key>pref_show_icons</key><string>yes</string>");
    // The second round overwrites the XML file with the binary form of the same entries, and the
    // expectations stay the same.
    for (const auto& bytes : {xml, binary_plist(xml)}) {
        write_bytes(file(), bytes);
        CVTPreferenceData store;
        store.load(folder.path());
        EXPECT_EQ(store.get_value("pref_mark_as_read"), PreferenceValue(3LL));
        EXPECT_EQ(store.get_value("pref_show_icons"), PreferenceValue(std::string("yes")));
        // Absent from the file, so the default fills in.
        EXPECT_EQ(store.get_value("pref_open_link_in_bg"), PreferenceValue(0LL));
        EXPECT_EQ(store.kept_aside(), std::nullopt);
        // A default set after loading must not displace the stored 3 either.
        store.set_default("pref_mark_as_read", 0LL);
        EXPECT_EQ(store.get_value("pref_mark_as_read"), PreferenceValue(3LL));
    }
}

TEST_F(PreferenceStore, AFileThatDoesNotReadIsKeptAsideAndTheDefaultsStand) {
    using namespace std::string_literals;
    // The two header lines take 39 + 103 = 142 characters, so the cut at 150 ends inside the
    // opening plist tag. The third case is well formed, but its root is an array and not a
    // dictionary. The s suffix keeps NUL bytes that a plain literal would end at. The last string
    // is 17 MiB long.
    const std::string cases[] = {
        "\x01\x02 not a property list",
        xml_plist("<key>pref_mark_as_read</key><integer>3</integer>").substr(0, 150),  // cut short
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><integer>1</integer></array></plist>",
        // A binary file whose one key, in UTF-16, holds a NUL ("a", NUL, "b"): libplist aborts the program when
        // such a key is read.
        "bplist00\xd1\x01\x02\x63\x00\x61\x00\x00\x00\x62\x09\x08\x0b\x12"s + std::string(6, '\0') + "\x01\x01"s +
            std::string(7, '\0') + "\x03"s + std::string(15, '\0') + "\x13"s,
        // Far larger than any settings file.
        xml_plist("<key>pref_composer_font_name</key><string>" + std::string(17 << 20, 'x') + "</string>"),
    };
    for (const auto& bytes : cases) {
        // A folder per case, so that the count of files below is not disturbed by earlier rounds.
        test::TempDir dir;
        fs::path path = dir.path() / "preference.plist";
        write_bytes(path, bytes);
        test::LogCapture log;
        CVTPreferenceData store;
        store.load(dir.path());
        EXPECT_EQ(store.get_value("pref_mark_as_read"), PreferenceValue(0LL));
        // An assertion, not an expectation, because the lines below dereference the optional.
        ASSERT_TRUE(store.kept_aside());
        EXPECT_EQ(store.kept_aside()->parent_path(), dir.path());
        EXPECT_EQ(read_bytes(*store.kept_aside()), bytes);
        EXPECT_FALSE(fs::exists(path));
        EXPECT_EQ(log.count_starting_with("preference unreadable, kept as preference.plist.unreadable-"), 1);
        // The next change writes a sound file beside the kept one.
        store.set_value("pref_show_icons", 0LL);
        store.wait_for_saves();
        // Exactly the kept file and the new one: a leftover temporary or a second copy would make
        // three.
        EXPECT_EQ(files_in(dir.path()).size(), 2u);
        EXPECT_EQ(read_bytes(*store.kept_aside()), bytes);
    }
}

TEST_F(PreferenceStore, AStringHoldingANulByteReadsUpToItInsteadOfAbortingTheLaunch) {
    using namespace std::string_literals;
    // The suffix on the last literal covers the joined whole, so both NULs reach the file. The
    // sender is read as the seven characters before them, and the entry after it must still be
    // read.
    write_bytes(file(), xml_plist("<key>pref_default_sender</key><string>demo@va\0\0t</string>"
                                  "<key>pref_mark_as_read</key><integer>2</integer>"s));
    CVTPreferenceData store;
    store.load(folder.path());
    EXPECT_EQ(store.get_value("pref_default_sender"), PreferenceValue("demo@va"s));
    EXPECT_EQ(store.get_value("pref_mark_as_read"), PreferenceValue(2LL));
    EXPECT_FALSE(store.kept_aside());
}

TEST_F(PreferenceStore, AnEntryKeptForWritingBackWithANulInsideIsWrittenUpToIt) {
    using namespace std::string_literals;
    write_bytes(file(), xml_plist("<key>pref_account/order</key><array><string>one@x.test</string>"
                                  "<string>two@x\0\0\0\0\0\0\0\0\0test</string></array>"s));
    CVTPreferenceData store;
    store.load(folder.path());
    // Setting an unrelated key rewrites the whole file, the kept array included.
    store.set_value("pref_mark_as_read", 1LL);
    store.wait_for_saves();
    auto saved = read_bytes(file());
    EXPECT_NE(saved.find("<string>one@x.test</string>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<string>two@x</string>"), std::string::npos) << saved;
}

TEST_F(PreferenceStore, AWriteCutShortLeavesTheOldFileWhole) {
    CVTPreferenceData store;
    store.load(folder.path());
    store.set_value("pref_mark_as_read", 1LL);
    store.wait_for_saves();
    const auto before = read_bytes(file());
    // Without this, a file that was never written would compare equal to itself below, as two
    // empty strings.
    ASSERT_FALSE(before.empty());

    // The kernel stops the write part way: any file of the process may grow to 8 KiB only.
    test::LogCapture log;
    // By default this signal ends the process; ignored, it lets the oversized write fail with an
    // error the store can handle.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Lowering just the soft limit allows it to be raised again without privileges.
    small.rlim_cur = 8192;
    setrlimit(RLIMIT_FSIZE, &small);
    store.set_value("pref_composer_font_name", std::string(64 * 1024, 'x'));
    // The limit must still be in force while the background write of 65,536 bytes runs into it, so
    // the wait comes before the restore.
    store.wait_for_saves();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(read_bytes(file()), before);
    EXPECT_EQ(files_in(folder.path()), std::vector<fs::path>{"preference.plist"});  // no temporary left
    EXPECT_EQ(log.count_starting_with("save pref "), 1);
    // Memory keeps the value; the next change writes it.
    EXPECT_EQ(store.get_value("pref_composer_font_name"), PreferenceValue(std::string(64 * 1024, 'x')));
}

TEST_F(PreferenceStore, EachSetPostsItsKeyInOrderOffTheMainThread) {
    // Makes the test's thread the main one, which gives is_main_thread() in the observers
    // something to be measured against.
    main_queue::adopt_current_thread();
    CVTPreferenceData store;
    store.load(folder.path());
    struct Seen {
        std::string name;
        std::optional<NotificationValue> info;
        bool on_main;
        bool from_store;
    };
    // Observers run off this thread, so they add to the list under a lock.
    std::mutex mutex;
    std::vector<Seen> seen;
    auto& center = NotificationCenter::default_center();
    std::vector<NotificationCenter::Token> tokens;
    // The empty name is observed too, so a post caused by the set with an empty key would show up
    // as an extra entry.
    for (const char* name : {"pref_show_icons", "pref_last_sender", "pref_ordigno", ""}) {
        tokens.push_back(center.add_observer(name, [&](const Notification& n) {
            std::optional<NotificationValue> info;
            if (auto it = n.user_info.find(CVTPreferenceData::info_key); it != n.user_info.end()) info = it->second;
            std::lock_guard lock(mutex);
            seen.push_back({n.name, info, main_queue::is_main_thread(), n.sender == &store});
        }));
    }
    test::LogCapture log;
    store.set_value("pref_show_icons", 0LL);
    store.set_value("pref_show_icons", 1LL);
    store.set_value("pref_show_icons", 1LL);  // unchanged: still posted and written
    store.set_value("pref_last_sender", std::string("ann@vantor.test"));
    store.set_value("", 1LL);
    store.post_notification(CVTPreferenceData::accounts_changed);
    store.wait_for_saves();
    // The observers hold references to locals of this test and must be gone before it returns. The
    // checks below read the list without the lock, hence after the wait.
    for (auto token : tokens) center.remove_observer(token);

    // "pref_ordigno" comes from a queue of its own: its place among the sets is free.
    auto ordigno = std::find_if(seen.begin(), seen.end(), [](const Seen& s) { return s.name == "pref_ordigno"; });
    ASSERT_NE(ordigno, seen.end());
    EXPECT_EQ(ordigno->info, std::nullopt);
    EXPECT_TRUE(ordigno->from_store && !ordigno->on_main);
    // Taken out once checked, so the rest can be compared position by position.
    seen.erase(ordigno);
    const std::vector<std::pair<std::string, std::optional<NotificationValue>>> expected = {
        {"pref_show_icons", std::int64_t{0}},
        {"pref_show_icons", std::int64_t{1}},
        {"pref_show_icons", std::int64_t{1}},
        {"pref_last_sender", std::string("ann@vantor.test")},
    };
    // Stops the test on a mismatch, since the loop indexes both lists.
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].name, expected[i].first);
        EXPECT_EQ(seen[i].info, expected[i].second) << i;
    }
    for (const auto& s : seen) {
        EXPECT_FALSE(s.on_main) << s.name;
        EXPECT_TRUE(s.from_store) << s.name;
    }
    EXPECT_TRUE(log.contains("preference set void"));
    EXPECT_EQ(store.get_value(""), std::nullopt);
}

TEST_F(PreferenceStore, WithoutAFolderNothingLoadsAndEveryWriteFailsAloud) {
    test::LogCapture log;
    CVTPreferenceData store;
    store.load(std::nullopt);
    EXPECT_TRUE(log.contains("preference missing path"));
    // With no folder, this key has no value until it is set.
    EXPECT_EQ(store.get_value("pref_show_icons"), std::nullopt);
    store.set_value("pref_show_icons", 0LL);
    store.wait_for_saves();
    // The failed save does not undo the set: memory keeps the value, and the one set leads to one
    // logged failure.
    EXPECT_EQ(store.get_value("pref_show_icons"), PreferenceValue(0LL));
    EXPECT_EQ(log.count_starting_with("save pref "), 1);
}

}  // namespace
