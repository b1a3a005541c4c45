// Typed and pasted recipient text as the token rows read it, and which tokens can be sent to.
#include <gtest/gtest.h>

#include "Drafts/Recipients/CVTRecipientTokenParser.h"

using namespace vantor;

namespace {

// Flattens the list to "name|mail" strings, so one vector comparison covers count, order and both
// fields, and a mismatch prints readably. An address without a name starts with "|".
std::vector<std::string> shown(const std::vector<CVTComposerAddress>& list) {
    std::vector<std::string> out;
    for (const auto& address : list) out.push_back(address.name() + "|" + address.mail());
    return out;
}

TEST(RecipientTokens, TextBecomesTokensAsTheParserReadsIt) {
    const struct {
        const char* name;
        // A std::string rather than a char pointer, because one row holds a NUL and a pointer
        // would end the text there.
        std::string text;
        std::vector<std::string> tokens;  // name|mail
    } cases[] = {
        {"two split by a comma", "ann@x.com, bob@y.com", {"|ann@x.com", "|bob@y.com"}},
        {"two split by a semicolon", "ann@x.com;bob@y.com", {"|ann@x.com", "|bob@y.com"}},
        {"a blank alone is no separator", "ann@x.com bob@y.com", {"|ann@x.com bob@y.com"}},
        {"commas win over semicolons", "a@x.com, b@y.com; c@z.com", {"|a@x.com", "|b@y.com; c@z.com"}},
        {"line feeds separate", "ann@x.com\nbob@y.com", {"|ann@x.com", "|bob@y.com"}},
        {"tabs separate", "ann@x.com\tbob@y.com", {"|ann@x.com", "|bob@y.com"}},
        {"CR LF separates and leaves no LF", "ann@x.com\r\nbob@y.com", {"|ann@x.com", "|bob@y.com"}},
        {"name and bracketed mail, lower-cased", "Ann Lee <Ann@X.com>", {"ann lee|ann@x.com"}},
        {"bracketed mail without a name", " <ann@x.com> ", {"|ann@x.com"}},
        {"missing closing bracket", "Ann <ann@x.com", {"ann|ann@x.com"}},
        {"letters beyond ASCII are lower-cased", "ÅSA Öberg <ÅSA@X.COM>", {"åsa öberg|åsa@x.com"}},
        {"a word without @ is still a token", "anna", {"|anna"}},
        {"blank segments give nothing", " ,\t, ,", {}},
        {"a lone semicolon in a comma list is a segment", "a@x.com, ;", {"|a@x.com", "|;"}},
        {"only blanks give nothing", "  \t ", {}},
        // Control characters never reach a recipient, whichever separator was chosen.
        {"CR LF inside a comma segment is removed", "ann@x.com,\r\nBcc: eve@evil.com", {"|ann@x.com", "|bcc: eve@evil.com"}},
        {"C0 controls are removed", std::string("an\x01n@x.c\x1bom\x7f"), {"|ann@x.com"}},
        {"C1 controls and line separators are removed", "ann\u0085@x.com\u2028, bob\u2029@y.com",
         {"|ann@x.com", "|bob@y.com"}},
        {"a NUL is removed", std::string("ann@x.com") + '\0' + "<evil>", {"ann@x.com|evil"}},
    };
    for (const auto& c : cases) {
        // The braces make a list of one item; tokens_to_add takes text and finished addresses in
        // the same list.
        auto tokens = CVTRecipientTokenParser::tokens_to_add({c.text});
        EXPECT_EQ(shown(tokens), c.tokens) << c.name;
        for (const auto& token : tokens) {
            // The bytes are read as unsigned char: where char is signed, the UTF-8 bytes of "å"
            // would be negative and fail the comparison. This loop catches only bytes below 0x20;
            // DEL and the C1 controls rest on the exact comparison above.
            for (unsigned char ch : token.mail() + token.name()) EXPECT_GE(ch, 0x20) << c.name;
        }
    }
}

TEST(RecipientTokens, FinishedTokensPassUnchangedBesideText) {
    // The constructor takes the mail first, while shown() prints the name first. The capitals show
    // that a finished address skips the lower-casing that typed text gets.
    CVTComposerAddress picked("Ann@Example.com", "Ann Lee");
    auto tokens = CVTRecipientTokenParser::tokens_to_add({picked, std::string("Bob <BOB@y.com>")});
    EXPECT_EQ(shown(tokens), (std::vector<std::string>{"Ann Lee|Ann@Example.com", "bob|bob@y.com"}));
}

TEST(RecipientTokens, OnlyAddressesAreValidTokens) {
    // Quoting decides several pairs: a blank or comma before the @ is refused bare but accepted
    // inside closed quotes, while CR LF is refused even there. A domain literal must end with its
    // one closing bracket.
    const struct {
        const char* mail;
        bool valid;
    } cases[] = {
        {"ann@example.com", true},   {"ann.lee+tag@mail.example.co.uk", true},
        {"anna", false},             {"", false},
        {"ann@", false},             {"@example.com", false},
        {"a@b@example.com", false},  {"ann lee@example.com", false},
        {"ann@exa mple.com", false}, {"ann@example.com,bob@example.com", false},
        {"ann<@example.com", false}, {"ann@example.com\r\nbcc: eve@evil.com", false},
        // Every form RFC 5322 gives an address: quoted local parts and domain literals.
        {"\"john smith\"@example.com", true}, {"\"j, d\"@example.com", true},
        {"\"a\\\"b\"@example.org", true},     {"\"\"@example.com", true},
        {"ann@[192.0.2.7]", true},             {"ann@[IPv6:2001:db8::1]", true},
        {"!#$%&'*+/=?^_`{|}~-@example.com", true}, {"j\u00f6rg@b\u00fccher.example", true},
        {"\"john smith@example.com", false},   {"\"john\"smith@example.com", false},
        {"\"a\r\nb\"@example.com", false},    {"ann@[192.0.2.7", false},
        {"ann@[a]b]", false},                  {"ann@[192.0.2.7]x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CVTRecipientTokenParser::is_valid({c.mail, ""}), c.valid) << c.mail;
    }
}

TEST(RecipientTokens, ControlsGoAsWholeCharactersAndNeverJoinIntoASeparator) {
    using namespace std::string_literals;
    // The s suffix keeps the literal's length, so bytes after a NUL survive. "\xa8" and "b" are
    // separate literals because b is a hex digit and would be read into the escape.
    const struct {
        std::string in, out;
    } cases[] = {
        {"ann@example.com"s, "ann@example.com"s},
        {"a\x01n\x7fn\r\n@x.org"s, "ann@x.org"s},
        {"ann\xc2\x85@x.org"s, "ann@x.org"s},                 // NEL, a C1 control
        {"ann\xe2\x80\xa8\xe2\x80\xa9@x.org"s, "ann@x.org"s},  // line and paragraph separators
        // A control inside a separator's bytes: dropping it must not make the separator.
        {"a\xe2\x80\x01\xa8" "b"s, "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" "b"s},
        {"a\xe2\x80\0\xa8" "b"s, "ab"s},
        {"j\u00f6rg"s, "j\u00f6rg"s},
    };
    // In the mixed row, dropping 0x01 alone would leave e2 80 a8, the line separator. The three
    // stray bytes become three U+FFFD marks instead. With a NUL in the same place the result is
    // plain "ab".
    for (const auto& c : cases) {
        auto out = CVTRecipientTokenParser::without_controls(c.in);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(out.find("\xe2\x80\xa8"), std::string::npos);
    }
}

TEST(RecipientTokens, SameRecipientsComparesKeysInOrder) {
    // The third address shares its mail with the first and differs only in name, so the last
    // expectation shows that the name is part of the comparison, not the mail alone.
    CVTComposerAddress ann("ann@x.com", "ann"), bob("bob@y.com", ""), ann_other_name("ann@x.com", "anna");
    EXPECT_TRUE(CVTRecipientTokenParser::same_recipients({ann, bob}, {ann, bob}));
    EXPECT_FALSE(CVTRecipientTokenParser::same_recipients({ann, bob}, {bob, ann}));
    EXPECT_FALSE(CVTRecipientTokenParser::same_recipients({ann}, {ann, bob}));
    EXPECT_FALSE(CVTRecipientTokenParser::same_recipients({ann}, {ann_other_name}));
}

}  // namespace
