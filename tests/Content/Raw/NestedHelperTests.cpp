#include <gtest/gtest.h>

#include <cstring>

#include "Content/Raw/LibytnefItem.h"
#include "Content/Raw/LibytnefNestedHelper.h"

namespace vantor::test {
namespace {

using H = LibytnefNestedHelper;

PropertyBytes view(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

struct EmptyTnef {
    TNEFStruct tnef;
    EmptyTnef() { initialize_quiet(tnef); }
    ~EmptyTnef() { TNEFFree(&tnef); }
};

TEST(NestedHelper, TextHelpers) {
    // Replacements run in order over the whole text: a backslash before "n" is doubled, not read as a line feed.
    EXPECT_EQ(H::escapeString("a\\nb"), "a\\\\nb");
    EXPECT_EQ(H::escapeString("x\ny\rz;w,v"), "x\\ny\\rz\\;w\\,v");

    std::string out;
    H::appendQuoted(out, view(std::string("l1\r\nl2X", 7)));
    EXPECT_EQ(out, "l1=0Al2") << "the last byte is always left out";
    out.clear();
    H::appendQuoted(out, view("A"));
    EXPECT_EQ(out, "");
    H::appendQuoted(out, std::string_view("a\r\nb\n"));
    EXPECT_EQ(out, "a=0Ab=0A");

    // The 8-bit rule stops at the size or the first NUL, whichever is first, and reads Windows-1252.
    EXPECT_EQ(H::variableLengthToString(view(std::string("ab\0cd", 5))), "ab");
    EXPECT_EQ(H::variableLengthToString(view("\x80 x")), "\u20ac x");
    EXPECT_EQ(format_with("FN:%@\n", "100%@ sure"), "FN:100%@ sure\n");
}

TEST(NestedHelper, PrintRtfKeepsTextOfTheFirstGroupLevel) {
    // The blank that ends a control word is written.
    EXPECT_EQ(H::PrintRTF(view("{\\rtf1 Hello, world;{\\b x} end\n}")), " Hello\\, world\\; end\\n\n");
    EXPECT_EQ(H::PrintRTF(view("")), "\n");
}

TEST(NestedHelper, RecurrenceRules) {
    EmptyTnef empty;
    auto blob = [](std::initializer_list<std::pair<int, std::uint8_t>> bytes, std::size_t size = 40) {
        std::string b(size, '\0');
        for (auto [at, value] : bytes) b[at] = static_cast<char>(value);
        return b;
    };
    struct Case {
        std::string bytes;
        std::optional<std::string> rule;
    };
    const Case cases[] = {
        {blob({{4, 0x0B}, {14, 2}, {22, 0x22}, {26, 0x22}, {30, 10}}), "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,FR;COUNT=10\n"},
        {blob({{4, 0x0C}, {6, 3}, {14, 1}, {22, 0x04}, {26, 5}}), "RRULE:FREQ=MONTHLY;BYDAY=TU;BYSETPOS=-1;INTERVAL=1\n"},
        {blob({{4, 0x0C}, {6, 2}, {14, 3}, {22, 15}, {26, 0x21}, {30, 4}}),
         "RRULE:FREQ=MONTHLY;INTERVAL=3;BYMONTHDAY=15;COUNT=4\n"},
        {blob({{4, 0x0D}, {6, 2}, {10, 0xE0}, {11, 0x4B}, {22, 7}}), "RRULE:FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=7\n"},
        {blob({{4, 0x0A}, {22, 0x3E}, {26, 0x22}, {30, 5}}), "RRULE:FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;COUNT=5\n"},
        {blob({{4, 0x0A}, {22, 0x22}, {26, 3}}), "RRULE:FREQ=DAILY;COUNT=3\n"},
        {blob({{4, 0x01}}), "RRULE:FREQ=\n"},
        {blob({{4, 0x0B}}, 30), std::nullopt},
        // The count byte of a yearly rule lies at 34: a 33-byte blob has the mark but not the count.
        {blob({{4, 0x0D}, {6, 3}, {22, 0x01}, {26, 2}, {30, 0x22}}, 33), "RRULE:FREQ=YEARLY;BYMONTH=1;BYDAY=SU;BYSETPOS=2\n"},
        {blob({{4, 0x0D}, {6, 3}, {22, 0x01}, {26, 2}, {30, 0x22}, {34, 9}}, 35),
         "RRULE:FREQ=YEARLY;BYMONTH=1;BYDAY=SU;BYSETPOS=2;COUNT=9\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(H::PrintRrule(view(c.bytes), empty.tnef), c.rule);
}

TEST(NestedHelper, SizeTexts) {
    EXPECT_EQ(size_text(1022, "%lu bytes"), "1022 bytes");
    EXPECT_EQ(size_text(1023, "%lu bytes"), "1.0 KB");
    EXPECT_EQ(size_text(1023 * 1024, "%lu bytes"), "1.0 MB");
    EXPECT_EQ(size_text(1023ull * 1024 * 1024, "%lu bytes"), "1.0 GB");
}

}  // namespace
}  // namespace vantor::test
