// The text side of mail: dates, address lists, charsets, transfer encodings, Message-ID lists and kinds.
#include <gtest/gtest.h>
#include <unicode/udat.h>

#include <cstdio>
#include <ctime>
#include <iterator>
#include <random>

#include <optional>
#include <string>
#include <vector>

#include "Content/Attachments/AttachmentKinds.h"
#include "Content/Parsing/AddressText.h"
#include "Content/Parsing/CVTMessageUtility.h"
#include "Content/Parsing/RFC822DateFormatter.h"
#include "Content/Text/CharsetDecoding.h"
#include "Content/Text/HeaderText.h"

using namespace vantor;

namespace {
// Feeds literal mail text to the parsing functions and compares the answers with fixed ones,
// mostly in tables. The date tests turn a result into whole epoch seconds and keep "not read" as
// an empty optional, so a refused text and a wrong time fail in the same comparison. One date test
// has no fixed answers: it generates texts and takes ICU's own strict reading as the truth. The
// date formatter remembers its last pattern, so the order of calls on one instance matters; the
// other checks pass plain values to functions and compare what comes back.
std::optional<long long> seconds(const std::optional<RFC822DateFormatter::Date>& d) {
    if (!d) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::seconds>(d->time_since_epoch()).count();
}
}  // namespace

// Rows for the same moment share one number: 14:13:20 PST is eight hours behind GMT, so 22:13:20
// and 1700000000. Missing seconds count as zero, twenty less, 1699999980. The zone -0500 adds 5 *
// 3600 = 18000, giving 1700018000.
TEST(RFC822Dates, Table) {
    struct Case {
        const char* text;
        std::optional<long long> epoch;
    } cases[] = {
        {"Tue, 14 Nov 2023 22:13:20 +0000", 1700000000},
        {"Tue, 14 Nov 2023 23:13:20 +0100", 1700000000},  // same form: read by the remembered pattern
        {"tue, 14 nov 2023 14:13:20 PST", 1700000000},
        {"Tue, 14 Nov 2023 22:13:20 GMT", 1700000000},
        {"Tue, 14 Nov 2023 22:13:20 +0000 (UTC)", 1700000000},
        {"Tue, 14 Nov 2023 22:13 +0000", 1699999980},
        {"Tue, 14 Nov 2023 22:13:20", 1700000000},
        {"14 Nov 2023 22:13:20 -0500", 1700018000},
        {"14 Nov 2023 22:13", 1699999980},  // no weekday, seconds or zone: GMT
        {"14  Nov  2023  22:13:20  +0000", 1700000000},
        {"Tue, 14 Nov 23 22:13:20 +0000", 1700000000},  // two-digit years: 00-49 this century
        {"1 Jan 99 00:00:00 GMT", 915148800},             // 50-99 the last one
        {"garbage", std::nullopt},
        {"32 Foo 2023 25:99", std::nullopt},
        {"Tue, 14 Nov 2023", std::nullopt},
        {"   ", std::nullopt},
        {"Tue, 14 Nov 4046 22:13:20 +0000", std::nullopt},  // past what a date holds (wrong weekday: ICU reads it)
        {"Sun, 14 Nov 9999 22:13:20 +0000", std::nullopt},  // the same, read without ICU
    };
    // The shared instance carries its remembered pattern from row to row, so moving a row changes
    // which pattern is remembered when it is read.
    auto& formatter = RFC822DateFormatter::shared();
    for (auto& c : cases) EXPECT_EQ(seconds(formatter.date_from_string(c.text)), c.epoch) << c.text;
}

TEST(RFC822Dates, RemembersThePatternThatReadTheLastDate) {
    // A fresh instance, because the shared one may already remember a pattern from another test.
    RFC822DateFormatter formatter;
    EXPECT_FALSE(formatter.last_used_format());
    ASSERT_TRUE(formatter.date_from_string("14 Nov 2023 22:13"));
    EXPECT_EQ(formatter.last_used_format(), "d MMM yyyy HH:mm");
    // The remembered pattern has no place for a weekday, seconds or zone. A text of another form
    // must still be read, and its pattern then takes over.
    ASSERT_TRUE(formatter.date_from_string("Tue, 14 Nov 2023 22:13:20 +0000"));
    EXPECT_EQ(formatter.last_used_format(), "EEE, d MMM yyyy HH:mm:ss zzz");
    // A refused text leaves the memory alone: the pattern is that of the last date read, not of
    // the last call.
    EXPECT_FALSE(formatter.date_from_string("nonsense, really"));
    EXPECT_EQ(formatter.last_used_format(), "EEE, d MMM yyyy HH:mm:ss zzz");
}

// Most dates are read without ICU; the answer must be the pattern's own, for right and wrong texts alike.
TEST(RFC822Dates, CommonFormReadsAsThePatternDoes) {
    // The reference reading: ICU with the pattern named outright. Copying the characters one by
    // one into UTF-16 is enough because the generated texts are plain ASCII.
    auto icu_seconds = [](const std::string& pattern, const std::string& text) -> std::optional<long long> {
        UErrorCode status = U_ZERO_ERROR;
        std::u16string p(pattern.begin(), pattern.end()), t(text.begin(), text.end());
        UDateFormat* f = udat_open(UDAT_PATTERN, UDAT_PATTERN, "en_US_POSIX", u"GMT", -1,
                                   reinterpret_cast<const UChar*>(p.data()), static_cast<int32_t>(p.size()), &status);
        // Lenient parsing would roll an impossible day over, 31 Feb 2023 into 3 Mar, and the
        // reference would accept dates that must be refused.
        udat_setLenient(f, false);
        int32_t position = 0;
        UDate millis = udat_parse(f, reinterpret_cast<const UChar*>(t.data()), static_cast<int32_t>(t.size()), &position, &status);
        udat_close(f);
        // ICU can stop before the end of the text and still report success, so the position is
        // checked too; otherwise a text with an unread rest would count as a date.
        if (U_FAILURE(status) || position != static_cast<int32_t>(t.size())) return std::nullopt;
        return static_cast<long long>(millis / 1000);
    };
    const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The last two are not offsets in real use. Whether they are refused or read as some time is
    // left to ICU, and the formatter has to agree.
    const char* zones[] = {"+0000", "-0800", "+0530", "+1400", "-1200", "GMT", "+2400", "+0060"};
    std::mt19937 random(11);
    RFC822DateFormatter formatter;
    for (int i = 0; i < 400; ++i) {
        int year = 1900 + static_cast<int>(random() % 250), month = static_cast<int>(random() % 12);
        int day = 1 + static_cast<int>(random() % 31);  // past the month's end too
        char time[16];
        // The compiler may evaluate these three draws in any order, so another compiler can build
        // other times from the same seed. The comparison does not mind, as both readers get the
        // same text.
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", static_cast<int>(random() % 24), static_cast<int>(random() % 60),
                      static_cast<int>(random() % 60));
        std::string zone = zones[random() % std::size(zones)];
        std::string rest = std::to_string(day) + " " + months[month] + " " + std::to_string(year) + " " + time + " " + zone;
        // The right weekday mostly, sometimes another one.
        std::tm tm{};
        // timegm normalises the fields, 31 Feb 2023 to 3 Mar 2023, so a day past the month's end
        // still yields a weekday to write before it.
        tm.tm_year = year - 1900, tm.tm_mon = month, tm.tm_mday = day, tm.tm_hour = 12;
        int weekday = static_cast<int>(((timegm(&tm) / 86400) % 7 + 11) % 7);
        // At i = 0, 5, 10 and so on, 80 texts of the 400, the name moves on by one day, Saturday
        // wrapping to Sunday. ICU decides whether such a text is still a date.
        if (i % 5 == 0) weekday = (weekday + 1) % 7;
        std::string with_weekday = std::string(weekdays[weekday]) + ", " + rest;
        EXPECT_EQ(seconds(formatter.date_from_string(with_weekday)), icu_seconds("EEE, d MMM yyyy HH:mm:ss zzz", with_weekday))
            << with_weekday;
        EXPECT_EQ(seconds(formatter.date_from_string(rest)), icu_seconds("d MMM yyyy HH:mm:ss zzz", rest)) << rest;
    }
}

// Pairs are compared in full and in order. Mails come out in lower case, names keep their quotes
// but have encoded words decoded, and an address without a name gets an empty one.
TEST(AddressLists, Table) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::string header;
        Pairs expected;  // (name, mail)
    } cases[] = {
        {"\"Doe, John\" <John@Example.com>, jane@example.com",
         {{"\"Doe, John\"", "john@example.com"}, {"", "jane@example.com"}}},
        {"=?iso-8859-1?Q?J=F6rg_M=FCller?= <jorg@example.de>", {{"Jörg Müller", "jorg@example.de"}}},
        {"=?UTF-8?B?5bGx55Sw?= =?UTF-8?B?5aSq6YOO?= <y@example.jp>", {{"山田太郎", "y@example.jp"}}},
        {"Team: a@example.com, B <b@example.com>;, c@example.com",
         {{"", "a@example.com"}, {"B", "b@example.com"}, {"", "c@example.com"}}},
        {"undisclosed-recipients:;", {}},
        // Groups give their members, comments are never addresses.
        {"unlisted-recipients:; (no To-header on input)", {}},
        {"Undisclosed recipients:;, (comment) zed@example.com (Zed)", {{"", "zed@example.com"}}},
        {"a@example.com (Ann Example), \"Bob\" <b@example.com> (work)",
         {{"", "a@example.com"}, {"\"Bob\"", "b@example.com"}}},
        {"bare@example.com", {{"", "bare@example.com"}}},
        // Leniencies of real mail: libetpan reads these wrong or not at all.
        {"Ann <ann@example.com", {{"Ann", "ann@example.com"}}},
        {"<ann@example.com", {{"", "ann@example.com"}}},
        {"John john@example.com", {{"John", "john@example.com"}}},
        {"Ann <a@example.com>; Bob <b@example.com>", {{"Ann", "a@example.com"}, {"Bob", "b@example.com"}}},
        {"group: a@example.com", {{"", "a@example.com"}}},
        {"a@example.com,, b@example.com,", {{"", "a@example.com"}, {"", "b@example.com"}}},
        {"Doe, John <john@example.com>, Roe, Jane <jane@example.com>",
         {{"Doe, John", "john@example.com"}, {"Roe, Jane", "jane@example.com"}}},
        {"Smith, Jr., Al <al@example.com>", {{"Smith, Jr., Al", "al@example.com"}}},
        {"\"a <odd> name\" <odd@example.com>", {{"\"a <odd> name\"", "odd@example.com"}}},
        {"Folded\r\n Name <f@example.com>,\r\n g@example.com", {{"Folded Name", "f@example.com"}, {"", "g@example.com"}}},
        // Quoted local parts keep their blanks and escapes; quotes a dot-atom does not need go.
        {"\"John Smith\"@Example.com", {{"", "\"john smith\"@example.com"}}},
        {"John <\"john  smith\"@example.com>, \"a\\\"b\"@x.org (note)",
         {{"John", "\"john  smith\"@example.com"}, {"", "\"a\\\"b\"@x.org"}}},
        {"\"j.s\"@example.com, \"Doe, J\" <\"j, d\"@example.com>", {{"", "j.s@example.com"}, {"\"Doe, J\"", "\"j, d\"@example.com"}}},
        {"Ann <\"ann smith\"@example.com>; bob@example.com", {{"Ann", "\"ann smith\"@example.com"}, {"", "bob@example.com"}}},
        {"Ann \"ann smith\"@example.com", {{"Ann", "\"ann smith\"@example.com"}}},
        // Comments nested past libetpan's recursion are read by our own code, without recursing.
        {"deep@example.com " + std::string(100000, '('), {{"", "deep@example.com"}}},
        {"", {}},
        {" , ,", {}},
    };
    for (auto& c : cases) {
        Pairs got;
        for (auto& [name, mail] : parse_address_list(c.header)) {
            // Holds whatever the row expects: a header folded inside a name must still give a name
            // on one line.
            EXPECT_EQ(name.find_first_of("\r\n"), std::string::npos);
            got.emplace_back(name, mail);
        }
        // Cut to 80 characters, or a failure in the nested comment row would print its 100000
        // brackets.
        EXPECT_EQ(got, c.expected) << c.header.substr(0, 80);
    }
}

TEST(MailText, CharsetsAndFallback) {
    struct Case {
        // A hex escape runs on over all hex digits that follow it. The blank in "\x80 5" ends the
        // escape; without it the 5 would become part of the number.
        std::string bytes;
        const char* charset;
        const char* utf8;
    } cases[] = {
        {"caf\xe9", "iso-8859-1", "café"},
        {"\x80 5", "windows-1252", "€ 5"},
        {"caf\xe9", "x-no-such-charset", "café"},  // unknown: Windows-1252 rather than nothing
        {"caf\xe9", "utf-8", "café"},              // declared UTF-8 that is not
        {"caf\xe9", "us-ascii", "café"},           // 8-bit bytes declared US-ASCII: not U+FFFD
        {"caf\xc3\xa9", "UTF-8", "café"},
        {"caf\xc3\xa9", "", "café"},
        {"\x1b$B$3$s$K$A$O\x1b(B", "ISO-2022-JP", "こんにちは"},
        {"\xb0\xa1", "euc-kr", "가"},
    };
    for (auto& c : cases) EXPECT_EQ(text_to_utf8(c.bytes, c.charset), c.utf8) << c.charset;

    EXPECT_EQ(charset_of_content_type("text/plain; charset=\"ISO-8859-1\"; format=flowed"), "ISO-8859-1");
    EXPECT_EQ(charset_of_content_type("text/html;charset=windows-1252"), "windows-1252");
    // The whole parameter name has to match: a plain search for "charset=" would find it inside
    // "xcharset=a" and answer "a".
    EXPECT_EQ(charset_of_content_type("text/plain; xcharset=a"), "");
    EXPECT_EQ(charset_of_content_type("text/plain"), "");
}

TEST(MailText, HeaderValuesAndSnippets) {
    // A line break before a blank leaves one blank, one without a blank still separates the words,
    // and one at the end leaves nothing.
    EXPECT_EQ(unfold_header_value("a\r\n b\nc\r\n"), "a b c");
    EXPECT_EQ(decode_encoded_words("Re: =?utf-8?q?caf=C3=A9?= time"), "Re: café time");
    EXPECT_EQ(decode_encoded_words("=?bogus?X?abc?="), "=?bogus?X?abc?=");
    // A character split between two words, as long subjects arrive from some mailers; words of other
    // charsets side by side are each converted on their own.
    EXPECT_EQ(decode_encoded_words("Caf=?UTF-8?Q?=C3?= =?utf-8?B?qQ==?= ok"), "Café ok");
    // The blank between two encoded words vanishes, the one before the plain x stays. Byte E9 is é
    // in ISO-8859-1 but broken UTF-8, so these words cannot be joined before they are converted.
    EXPECT_EQ(decode_encoded_words("=?iso-8859-1?q?caf=E9?= =?utf-8?q?=E2=82=AC?= x"), "café€ x");
    EXPECT_EQ(unescape_html("It&#39;s &lt;b&gt; &amp; &quot;q&quot; &#x263A; &unknown;"), "It's <b> & \"q\" ☺ &unknown;");
}

TEST(MessageIds, SplitAtBlanksAndCommas) {
    // Angle brackets go, the first appearance sets the order, and the repeated a@x is answered
    // once.
    EXPECT_EQ(CVTMessageUtility::message_id_texts("<a@x> <b@y>,<c@z>\r\n\t<a@x> ,, "),
              (std::vector<std::string>{"a@x", "b@y", "c@z"}));
    EXPECT_TRUE(CVTMessageUtility::message_id_texts("  <> , ").empty());
}

// Type and extension decide together: image/svg+xml alone is 22, with the extension svg it is 27,
// and application/octet-stream gets its kind from pdf. An upper-case type still matches, and a
// pair that tells nothing gives 0.
TEST(AttachmentKinds, Table) {
    struct Case {
        const char* type;
        const char* extension;
        std::int16_t kind;
    } cases[] = {
        {"application/msword", "", 8},       {"image/jpeg", "", 14},        {"application/octet-stream", "pdf", 6},
        {"image/svg+xml", "", 22},           {"image/svg+xml", "svg", 27},  {"IMAGE/PNG", "", 21},
        {"application/x-tar", "", 3},        {"text/calendar", "ics", 16},  {"application/zip", "", 18},
        {"image/gif", "", 2},                {"audio/mpeg", "mp3", 5},      {"video/quicktime", "mov", 4},
        {"application/octet-stream", "", 0}, {"", "", 0},
    };
    for (auto& c : cases) EXPECT_EQ(file_kind(c.type, c.extension), c.kind) << c.type << " " << c.extension;
    EXPECT_EQ(path_extension("Report.final.PDF"), "PDF");
    // A leading dot starts the name of a hidden file, not an extension.
    EXPECT_EQ(path_extension(".hidden"), "");
}
