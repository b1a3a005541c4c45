/*
 * Checks the text and file helpers, largely through tables of inputs and expected results. The
 * file helpers work on real files in a temporary directory. Input that cannot be handled gives a
 * fallback, such as zero or the unchanged text, and a captured log shows where a failure is also
 * reported.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "Core/Utilities/AsciiText.h"
#include "Core/Utilities/StringHelpers.h"
#include "LogCapture.h"

using namespace vantor;
namespace fs = std::filesystem;

namespace {

TEST(StringHelpers, HexToInt) {
    struct Case {
        std::string text;
        std::int64_t value;
    };
    // Zero is the answer for empty, malformed and out-of-range text alike, so a caller cannot tell
    // these from a real zero. Sixteen f digits exceed INT64_MAX and give 0, not -1. A sign is
    // accepted, so +1A is 1 * 16 + 10 = 26, but a 0x prefix is not.
    for (auto& c : std::vector<Case>{{"17c8a2b3d4e5f6a7", 0x17c8a2b3d4e5f6a7LL},
                                     {"", 0},
                                     {"12g4", 0},
                                     {"ffffffffffffffff", 0},
                                     {"7fffffffffffffff", INT64_MAX},
                                     {"-8000000000000000", INT64_MIN},
                                     {"+1A", 26},
                                     {"-", 0},
                                     {"0x10", 0}}) {
        EXPECT_EQ(hex_to_int(c.text), c.value) << c.text;
    }
}

TEST(StringHelpers, ShortestDecimal) {
    struct Case {
        double number;
        std::string text;
    };
    // Whole numbers keep a trailing .0, and 0.1 prints as the shortest text that identifies the
    // double, not its long binary expansion.
    for (auto& c : std::vector<Case>{{13, "13.0"}, {12.5, "12.5"}, {0.1, "0.1"}, {-2, "-2.0"}, {1e21, "1e+21"},
                                     {std::numeric_limits<double>::infinity(), "inf"}}) {
        EXPECT_EQ(shortest_decimal(c.number), c.text) << c.number;
    }
}

TEST(StringHelpers, UniqueFileUrlAndFileSize) {
    test::TempDir dir;
    // The temporary stream closes at the end of the statement, so the five bytes are written
    // before the size is read.
    std::ofstream(dir.path() / "a.pdf") << "12345";
    std::ofstream(dir.path() / "a_1.pdf") << "";
    // a.pdf and a_1.pdf are both taken, so the number goes up to 2 and is placed before the
    // extension. A free name comes back unchanged.
    EXPECT_EQ(unique_file_url(dir.path() / "a.pdf"), dir.path() / "a_2.pdf");
    EXPECT_EQ(unique_file_url(dir.path() / "b.pdf"), dir.path() / "b.pdf");
    std::ofstream(dir.path() / "noext") << "";
    EXPECT_EQ(unique_file_url(dir.path() / "noext"), dir.path() / "noext_1");
    EXPECT_EQ(url_file_size(dir.path() / "a.pdf"), 5);
    test::LogCapture log;
    // A missing file gives 0 just like an empty one; the log entry is what tells them apart.
    EXPECT_EQ(url_file_size(dir.path() / "missing"), 0);
    EXPECT_EQ(log.count_starting_with("file_size "), 1);
}

TEST(StringHelpers, Digests) {
    EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(StringHelpers, TagRemoval) {
    struct Case {
        const char* name;
        // Chooses the helper: true removes the element with its contents, false removes only the
        // matching tags.
        bool whole;
        std::string tag, in, out;
    };
    // The last two rows hold two elements each, so a match has to stop at the nearest closing tag;
    // running on to the last one would swallow the text between them.
    std::vector<Case> cases = {
        {"opening tag with attributes, any case", false, "meta", "a<META charset=\"utf-8\">b<meta x>c", "abc"},
        {"closing tags by name", false, "/body", "x</BODY>y", "xy"},
        {"whole element across lines", true, "title", "<title>A\nB</title>rest", "rest"},
        {"style elements", true, "style", "<style type=x>p{}</style>keep<style>q</style>", "keep"},
        {"empty element keeps the text after it", true, "title", "<title></title>body text<title>t</title>end",
         "body textend"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.whole ? clean_tag_till_closure(c.tag, c.in) : clean_tag(c.tag, c.in), c.out) << c.name;
    }
    test::LogCapture log;
    // A tag that the helper cannot use leaves the text as it was and is logged once.
    EXPECT_EQ(clean_tag("(", "keep (me)"), "keep (me)");
    EXPECT_EQ(log.count_starting_with("clean_tag "), 1);
}

TEST(StringHelpers, ValidUtf8) {
    // Faults placed before, inside and after the eight-byte runs of ASCII the check passes whole.
    const std::string ascii16(16, 'a');
    struct Case {
        std::string text;
        bool valid;
    };
    // The invalid rows cover a stray byte, a sequence cut short at the end or by ASCII, an
    // overlong form (c0 af), a surrogate (ed a0 80 is U+D800) and a value past the last code point
    // (f4 90 80 80 is U+110000). In abcdefg followed by 80, the fault is the eighth byte of a run.
    for (auto& c : std::vector<Case>{{"", true},
                                     {ascii16, true},
                                     {ascii16 + "caf\xc3\xa9" + ascii16, true},
                                     {"\xf0\x9f\x98\x80" + ascii16 + "\xe2\x82\xac", true},
                                     {ascii16 + "\xff" + ascii16, false},
                                     {"abcdefg\x80", false},
                                     {ascii16 + "\xc3", false},
                                     {"abc\xc3" + ascii16, false},
                                     {"\xc0\xaf" + ascii16, false},
                                     {ascii16 + "\xed\xa0\x80", false},
                                     {"\xf4\x90\x80\x80", false}}) {
        EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
    }
}

}  // namespace
