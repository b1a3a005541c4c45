#include <gtest/gtest.h>

#include "Content/Raw/RtfText.h"

namespace vantor::test {
namespace {

TEST(RtfText, PlainTextOfDocuments) {
    struct Case {
        const char* rtf;
        const char* text;
    };
    const Case cases[] = {
        {R"({\rtf1\ansi Hello\par World})", "Hello\nWorld"},
        // Tables, styles and \* destinations hold no body text.
        {R"({\rtf1{\fonttbl{\f0 Arial;}}{\colortbl;\red0\green0\blue0;}{\stylesheet{\s0 Normal;}}{\*\generator Gen;}Body})",
         "Body"},
        {R"({\rtf1{\info{\title T}}{\*\htmltag64 <p>}Text})", "Text"},
        // \'hh in Windows-1252, \uN with its one fallback character skipped, \uc2 with two.
        {R"({\rtf1\ansi caf\'e9 \'80})", "caf\u00e9 \u20ac"},
        {R"({\rtf1 \u8364?x})", "\u20acx"},
        {R"({\rtf1 \uc2\u8364\'80\'80y})", "\u20acy"},
        {R"({\rtf1 \u-10179?\u-8694?!})", "\U0001F60A!"},
        // Escaped braces and backslash, tabs, control-word delimiters, source line breaks.
        {"{\\rtf1 a\\{b\\}\\\\c\\tab d\r\n e\\line f}", "a{b}\\c\td e\nf"},
        {R"({\rtf1\ansicpg65001 \'c3\'a9t\'c3\'a9})", "\u00e9t\u00e9"},
        {R"({\rtf1 \emdash\bullet\ldblquote q\rdblquote})", "\u2014\u2022\u201cq\u201d"},
        // Unbalanced groups do not stop the reader.
        {R"({\rtf1 open{\b bold)", "openbold"},
    };
    for (const auto& c : cases) {
        auto text = rtf_plain_text(c.rtf);
        ASSERT_TRUE(text) << c.rtf;
        EXPECT_EQ(*text, c.text) << c.rtf;
    }
}

TEST(RtfText, RefusesWhatIsNotRtf) {
    EXPECT_FALSE(rtf_plain_text(""));
    EXPECT_FALSE(rtf_plain_text("plain text"));
    EXPECT_FALSE(rtf_plain_text("{\\rt"));
    EXPECT_TRUE(rtf_plain_text("  {\\rtf1 x}"));
}

}  // namespace
}  // namespace vantor::test
