/*
 * Splits a search text into terms at its blanks while keeping quoted phrases whole. The text is
 * normalised first, then the blanks inside each phrase are swapped for a marker and its quotes
 * dropped, so that a plain split cannot cut it; each piece gets its blanks back when it becomes a
 * term. The contact suggestions' word is read from the last term of that list. Nothing is kept
 * between calls.
 */
#include "CVTSearchUtility.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "CVTSearchInfo.h"
#include "Core/Utilities/AsciiText.h"

namespace vantor {

namespace {

// One left-to-right pass: what was just written is never scanned again.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    // The searched text must not be empty: it would match without moving on, and the loop would
    // never end.
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (true) {
        auto found = text.find(from, at);
        if (found == std::string_view::npos) break;
        out.append(text.substr(at, found - at));
        out.append(to);
        at = found + from.size();
    }
    out.append(text.substr(at));
    return out;
}

constexpr std::string_view protected_blank = "!~!";

}  // namespace

std::string CVTSearchUtility::lowercased(std::string_view text) {
    std::string out;
    // The root locale keeps the result independent of the user's language; Turkish rules, for one,
    // would turn "I" into a dotless i.
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string CVTSearchUtility::normalize_search_text(std::string_view text) {
    auto out = replace_all(text, ": ", ":");
    out = replace_all(out, " :", ":");
    out = replace_all(out, "\n", " ");
    out = replace_all(out, "\r", " ");
    out = replace_all(out, "\t", " ");
    return replace_all(out, "\u201D", "\"");
}

std::vector<std::string> CVTSearchUtility::quoted_runs(std::string_view text, char quote) {
    // A closing quote is left for the next round, which takes it as an opening one: the text between two
    // phrases and the rest after the last quote come out as runs too.
    std::vector<std::string> runs;
    std::size_t at = 0;
    while (at < text.size()) {
        auto next = text.find(quote, at);
        if (next == std::string_view::npos) break;
        at = next + 1;
        auto end = text.find(quote, at);
        if (end == std::string_view::npos) end = text.size();
        // For a "b c" d the runs are "b c" and " d"; an unclosed quote runs to the end of the
        // text.
        if (end > at) runs.emplace_back(text.substr(at, end - at));
        at = end;
    }
    return runs;
}

std::string CVTSearchUtility::protect_quoted_run(std::string_view text, std::string_view run) {
    std::string quoted = "\"" + std::string(run) + "\"";
    return replace_all(text, quoted, replace_all(run, " ", protected_blank));
}

std::optional<CVTSearchLemma> CVTSearchUtility::make_lemma(std::string_view token) {
    auto lowered = lowercased(replace_all(token, protected_blank, " "));
    auto word = trim_blanks(lowered);
    if (word.empty()) return std::nullopt;
    // Tested before the operators. The key ends at the first colon and the value starts after the
    // last: "a:b:c" gives "a" and "c", and "from:" an empty value.
    if (auto colon = word.find(':'); colon != std::string::npos) {
        return CVTSearchLemma{word.substr(0, colon), word.substr(word.rfind(':') + 1), lemma_type::generic};
    }
    if (word == "or") return CVTSearchLemma{std::nullopt, std::nullopt, lemma_type::or_};
    if (word == "and") return CVTSearchLemma{std::nullopt, std::nullopt, lemma_type::and_};
    return CVTSearchLemma{std::nullopt, word, lemma_type::text};
}

std::vector<CVTSearchLemma> CVTSearchUtility::parse_lemmas(const std::optional<std::string>& text) {
    std::vector<CVTSearchLemma> lemmas;
    if (!text) return lemmas;
    auto working = normalize_search_text(*text);
    // Left to right matters: in "a b" "c d" the blank between the phrases is a run too, and it
    // would match the inner quotes if the first phrase had not lost its own by then.
    for (const auto& run : quoted_runs(working)) working = protect_quoted_run(working, run);
    std::size_t at = 0;
    while (at <= working.size()) {
        auto blank = working.find(' ', at);
        if (blank == std::string::npos) blank = working.size();
        // Doubled or trailing blanks give empty pieces, which make_lemma turns into nothing.
        if (auto lemma = make_lemma(std::string_view(working).substr(at, blank - at))) lemmas.push_back(*lemma);
        at = blank + 1;
    }
    return lemmas;
}

std::optional<std::string> CVTSearchInfo::last_text_word() const {
    const auto& text = effective_search_text();
    if (!text) return std::nullopt;
    auto lemmas = CVTSearchUtility::parse_lemmas(text);
    // "from:bob ann" gives "ann", "ann from:bob" nothing; a closing phrase comes back whole.
    if (lemmas.empty() || lemmas.back().type != lemma_type::text) return std::nullopt;
    return lemmas.back().value;
}

}  // namespace vantor
