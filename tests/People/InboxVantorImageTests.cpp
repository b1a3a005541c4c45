// The empty-folder picture: the day's entry of the index when the cache folder holds it, else a shipped
// picture, with its credit; over fixture folders and injected dates.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

#include "People/CVTInboxVantorImageManager.h"
#include "TempHome.h"

namespace vantor::test {
namespace {

namespace fs = std::filesystem;

// Local noon of a day of a year (day 1 is the 1st of January).
std::chrono::system_clock::time_point day(int year, int ordinal) {
    // The day goes in as a day of January and mktime carries the overflow into later months:
    // ordinal 45 becomes 14 February, and 366 in 2024, a leap year, becomes 31 December.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = 0;
    t.tm_mday = ordinal;
    t.tm_hour = 12;
    // A negative value lets mktime work out whether summer time applies, so noon stays local noon
    // on either side of a clock change.
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// Each test gets two fresh folders and a manager pointed at them; the cache folder starts empty,
// so a test must put a file there before the day's entry can be shown.
class InboxVantorImage : public ::testing::Test {
protected:
    TempDir bundle, cache;
    CVTInboxVantorImageManager manager;
    std::size_t picked = 0;

    void SetUp() override {
        manager.bundle_folder = bundle.path();
        manager.image_cache_path = cache.path().string();
        // Reads picked at each call, so a test can change the choice between calls without setting
        // the function again. The expectations rely on the candidates coming in name order,
        // a-bundle before b-plain.
        manager.random_index = [this](std::size_t count) { return picked % count; };
        // A real picture: the first shipped one.
        fs::path shipped = fs::path(VANTOR_TEST_RESOURCES) / "InboxVantorImages" / "001-sunrise@vantor-studio.png";
        fs::copy_file(shipped, bundle.path() / "a-bundle@first.png");
        write(bundle.path() / "b-plain.png", "not a picture");
        // Covers leading and trailing blanks, an empty line and one of only blanks; two entries
        // share the prefix 045, so their order in the file matters.
        write(bundle.path() / "index.txt", "045-one@ann.png\n  045-two@bob.png\n\n \t \n000-leap@zed.png  \n");
        // Comes last because the index file must exist and the folder must be set before it is
        // read.
        manager.load_index();
    }
};

TEST_F(InboxVantorImage, TheIndexIsReadTrimmedAndTheDayPicksItsFirstEntry) {
    EXPECT_EQ(manager.image_cache_index, (std::vector<std::string>{"045-one@ann.png", "045-two@bob.png", "000-leap@zed.png"}));
    const struct {
        int year, ordinal;
        std::optional<std::string> entry;
    } days[] = {{2026, 45, "045-one@ann.png"}, {2024, 366, "000-leap@zed.png"}, {2026, 46, std::nullopt}};
    for (const auto& d : days) {
        manager.now = [&] { return day(d.year, d.ordinal); };
        EXPECT_EQ(manager.pick_today(), d.entry) << d.year << " day " << d.ordinal;
    }
}

TEST_F(InboxVantorImage, TodaysPictureWhenCachedElseAShippedOneWithItsCredit) {
    manager.now = [] { return day(2026, 45); };
    // Not in the cache folder: a shipped picture, chosen by the random pick, never the index file.
    auto shipped = manager.current_image();
    EXPECT_TRUE(shipped.picture);
    EXPECT_EQ(shipped.credit, "@first");
    EXPECT_EQ(shipped.path, (bundle.path() / "a-bundle@first.png").string());
    picked = 1;
    auto plain = manager.current_image();
    EXPECT_FALSE(plain.picture) << "a file that is no picture still gives its credit and path";
    EXPECT_EQ(plain.credit, "@b-plain") << "without @ the author is the name without its extension";
    // With two candidates 2 % 2 gives the first again; were index.txt counted as a third, 2 % 3
    // would land past both pictures.
    picked = 2;
    EXPECT_EQ(manager.current_image().credit, "@first") << "the index file is never a choice";

    fs::copy_file(bundle.path() / "a-bundle@first.png", cache.path() / "045-one@ann.png");
    auto today = manager.current_image();
    EXPECT_EQ(today.path, (cache.path() / "045-one@ann.png").string());
    EXPECT_EQ(today.credit, "@ann");
    EXPECT_EQ(manager.load_image("/x/001-a@b@carol.jpg").credit, "@carol") << "the last @ names the author";

    fs::remove(bundle.path() / "a-bundle@first.png");
    fs::remove(bundle.path() / "b-plain.png");
    // Day 46 has no entry, so the picture still cached for day 45 must not be used, and the bundle
    // now holds only the index.
    manager.now = [] { return day(2026, 46); };
    auto none = manager.current_image();
    EXPECT_FALSE(none.path);
    EXPECT_FALSE(none.credit);
}

TEST(InboxVantorShipped, TheApplicationShipsPicturesWithAnIndex) {
    CVTInboxVantorImageManager manager;
    manager.bundle_folder = fs::path(VANTOR_TEST_RESOURCES) / "InboxVantorImages";
    manager.load_index();
    EXPECT_GE(manager.image_cache_index.size(), 3u);
    for (std::size_t i = 0; i < 4; ++i) {
        manager.random_index = [i](std::size_t count) { return i % count; };
        auto image = manager.random_resource_image();
        EXPECT_TRUE(image.picture) << image.path.value_or("");
        // A credit of one character would be the @ with no author after it.
        EXPECT_TRUE(image.credit && image.credit->size() > 1);
    }
}

}  // namespace
}  // namespace vantor::test
