/*
 * Fixes, by tables of input and expected output, how search text is normalised, split into lemmas
 * and asked for its last plain word. A text lemma has only a value, a generic one has a key and a
 * value, and the operators have neither. Values come out in lower case, and a phrase in straight
 * quotes stays one lemma.
 */
#include <gtest/gtest.h>

#include "Content/Parsing/CVTSearchInfo.h"
#include "Content/Parsing/CVTSearchUtility.h"

using namespace vantor;

namespace {

CVTSearchLemma text(std::string value) { return {std::nullopt, std::move(value), lemma_type::text}; }
CVTSearchLemma generic(std::string key, std::string value) { return {std::move(key), std::move(value), lemma_type::generic}; }
CVTSearchLemma or_lemma() { return {std::nullopt, std::nullopt, lemma_type::or_}; }
CVTSearchLemma and_lemma() { return {std::nullopt, std::nullopt, lemma_type::and_}; }

}  // namespace

// In the third case the tab, \r and \n each become one blank, so the line break leaves two.
TEST(SearchText, NormalisingIsOnePassPerReplacement) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"from : bob", "from:bob"},
        {"from:  bob", "from: bob"},  // the second blank survives: each replacement is a single pass
        {"a\tb\r\nc", "a b  c"},
        {"\u201Cbig deal\u201D", "\u201Cbig deal\""},
        {"in:inbox", "in:inbox"},
    };
    for (const auto& c : cases) EXPECT_EQ(CVTSearchUtility::normalize_search_text(c.in), c.out) << c.in;
}

// With several colons the first piece is the key and the last the value, so "a:b:c" loses its "b".
// Missing and empty text both give an empty list.
TEST(SearchText, TermsOfATable) {
    struct Case { std::optional<std::string> in; std::vector<CVTSearchLemma> out; };
    const Case cases[] = {
        {"\"Big Deal\" from:Bob OR x", {text("big deal"), generic("from", "bob"), or_lemma(), text("x")}},
        {"from:", {generic("from", "")}},
        {"a:b:c", {generic("a", "c")}},
        {":x", {generic("", "x")}},
        {"a  b", {text("a"), text("b")}},
        {"\"abc def", {text("\"abc"), text("def")}},  // an unpaired quote stays in its token
        {"\u201Cred apple\u201D", {text("\u201Cred"), text("apple\"")}},  // typographic quotes make no phrase
        {"cats AND dogs", {text("cats"), and_lemma(), text("dogs")}},
        {"\u00C9T\u00C9 \u0130", {text("\u00E9t\u00E9"), text("i\u0307")}},  // full Unicode lower case
        {"\"a b\" x \"c d\"", {text("a b"), text("x"), text("c d")}},
        {"", {}},
        {std::nullopt, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(CVTSearchUtility::parse_lemmas(c.in), c.out) << c.in.value_or("(none)");
}

// Only the last lemma counts: "alice from:bob" ends in a keyed term and "bob or" in an operator,
// so neither has a word. A closing phrase is returned whole.
TEST(SearchText, LastTextWordIsThePlainWordAtTheEnd) {
    struct Case { std::optional<std::string> text; std::optional<std::string> word; };
    const Case cases[] = {
        {"from:bob alice", "alice"},
        {"alice from:bob", std::nullopt},
        {"\"Red Apple\"", "red apple"},
        {"bob or", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        CVTSearchInfo info;
        info.search_string = c.text;
        EXPECT_EQ(info.last_text_word(), c.word) << c.text.value_or("(none)");
    }
    // A suggestion is read through its own text.
    CVTSearchInfo suggested;
    // This text ends in a keyed term and would give no word, so "carol" can only come from the
    // suggestion.
    suggested.search_string = "from:bob";
    suggested.suggestion_search_string = "carol";
    suggested.suggestion = true;
    EXPECT_EQ(suggested.last_text_word(), "carol");
}
